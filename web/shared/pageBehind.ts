import { useEffect } from 'react';

/**
 * The mark a shown dialog puts on the page's root element,
 * `page-behind-{family}` by its class family, so that the style sheet blurs
 * what lies behind the dialog's surroundings.
 *
 * The blur is drawn on the page's parts themselves (a filter), not behind the
 * surroundings (a backdrop filter): a web view that composites in software
 * computes a backdrop blur again for every frame that changes anything over
 * it, so each key typed in the dialog would pay a blur of the whole window. A
 * filter on parts that do not change is drawn once.
 */
const shown = new Map<string, number>();

function setMark(mark: string, change: 1 | -1) {
  const count = (shown.get(mark) ?? 0) + change;
  shown.set(mark, count);
  document.documentElement.classList.toggle(mark, count > 0);
}

/** Puts `mark` on the page's root element while the caller is shown (counted: two dialogs at once keep it until both close). */
export function usePageBehind(mark: string) {
  useEffect(() => {
    setMark(mark, 1);
    return () => setMark(mark, -1);
  }, [mark]);
}
