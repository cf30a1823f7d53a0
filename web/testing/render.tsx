// Testing Library as the views' tests use it: `render` and `renderHook` put
// the view under a QueryClient of its own (the root's defaults, made anew for
// each render), so no test sees another's reads. Everything else is Testing
// Library's own.
import { notifyManager, QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import {
  render as renderView,
  renderHook as renderHookView,
  type RenderHookOptions,
  type RenderHookResult,
  type RenderOptions,
  type RenderResult,
} from '@testing-library/react';
import type { JSXElementConstructor, ReactElement, ReactNode } from 'react';
import { createQueryClient } from '../shared/queries';

export * from '@testing-library/react';

// TanStack tells React of a change in a timer of 0 ms by default, which fake
// timers would hold back; a microtask lets it through with the answer.
notifyManager.setScheduler(queueMicrotask);

export interface QueriesOptions {
  /** The client to render under; a new one by default. */
  queryClient?: QueryClient;
}

type Wrapper = JSXElementConstructor<{ children: ReactNode }>;

function under(queries: QueryClient, Inner?: Wrapper): Wrapper {
  return function Queries({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={queries}>{Inner ? <Inner>{children}</Inner> : children}</QueryClientProvider>;
  };
}

export function render(ui: ReactElement, options: RenderOptions & QueriesOptions = {}): RenderResult & { queryClient: QueryClient } {
  const { queryClient = createQueryClient(), wrapper, ...rest } = options;
  return { ...renderView(ui, { ...rest, wrapper: under(queryClient, wrapper) }), queryClient };
}

export function renderHook<Result, Props>(
  hook: (props: Props) => Result,
  options: RenderHookOptions<Props> & QueriesOptions = {},
): RenderHookResult<Result, Props> & { queryClient: QueryClient } {
  const { queryClient = createQueryClient(), wrapper, ...rest } = options;
  return { ...renderHookView(hook, { ...rest, wrapper: under(queryClient, wrapper) }), queryClient };
}
