import { Component, type ReactNode } from 'react';

export interface ErrorBoundaryProps {
  children?: ReactNode;
  /** What the button does; the page's reload unless a test gives another. */
  onReload?: () => void;
}

interface ErrorBoundaryState {
  failed: boolean;
}

const reloadPage = () => window.location.reload();

/**
 * A fault while drawing what it holds leaves a short message with a way to
 * reload in its place, never an empty window. React itself reports the fault
 * on the console.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-4 p-6 text-center" role="alert">
        <p className="text-sm text-slate-300">Что-то пошло не так</p>
        <button type="button" className="nimbo-btn-primary" onClick={this.props.onReload ?? reloadPage}>
          Перезагрузить
        </button>
      </div>
    );
  }
}
