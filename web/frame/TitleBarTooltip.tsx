import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export interface TitleBarTooltipProps {
  label: string;
  hidden?: boolean;
  children: ReactNode;
}

interface Anchor {
  top: number;
  left: number;
}

/** A tooltip to the left of its target, drawn into the body so no ancestor clips it. */
export function TitleBarTooltip({ label, hidden = false, children }: TitleBarTooltipProps) {
  const wrap = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(false);
  const [anchor, setAnchor] = useState<Anchor | null>(null);

  useEffect(() => {
    if (hidden) setVisible(false);
  }, [hidden]);

  const show = () => {
    if (hidden || !wrap.current) return;
    const box = wrap.current.getBoundingClientRect();
    setAnchor({ top: box.top + box.height / 2, left: box.left - 8 });
    setVisible(true);
  };
  const hide = () => setVisible(false);

  return (
    <span className="titlebar-tooltip-wrap" ref={wrap} onMouseEnter={show} onMouseLeave={hide} onFocus={show} onBlur={hide}>
      {children}
      {visible &&
        !hidden &&
        anchor &&
        createPortal(
          <span
            role="tooltip"
            className="titlebar-tooltip titlebar-tooltip--portal"
            style={{ top: anchor.top, left: anchor.left }}
          >
            {label}
          </span>,
          document.body,
        )}
    </span>
  );
}
