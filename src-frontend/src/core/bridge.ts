// Access to the native host's bridge, the global `__HOST__`. It offers invoke and listen either
// grouped on sub-objects (looked for first) or directly on the bridge object. Presence is tested at
// the moment of every use.

import type { OutboundAction } from './outbound.generated';

type InvokeFn = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
type ListenFn = (event: string, handler: (event: { payload: unknown }) => void) => Promise<unknown>;

interface Bridge {
  invoke?: InvokeFn;
  listen?: ListenFn;
  core?: { invoke?: InvokeFn };
  event?: { listen?: ListenFn };
  window?: Record<string, unknown>;
  [key: string]: unknown;
}

export function getBridge(): Bridge | undefined {
  const host = (globalThis as { __HOST__?: Bridge }).__HOST__;
  return host ?? undefined;
}

export function bridgePresent(): boolean {
  return getBridge() !== undefined;
}

export function hostInvoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const host = getBridge();
  const invoke = host?.core?.invoke ?? host?.invoke;
  if (!invoke) return Promise.reject(new Error('bridge unavailable'));
  return invoke(cmd, args);
}

export function hostListen(event: string, handler: (event: { payload: unknown }) => void): Promise<unknown> {
  const host = getBridge();
  const listen = host?.event?.listen ?? host?.listen;
  if (!listen) return Promise.reject(new Error('bridge unavailable'));
  return listen(event, handler);
}

/** Sends one action line out through the host (`emit_to_backend`). */
export function emitToBackend(action: OutboundAction, data: unknown): Promise<unknown> {
  return hostInvoke('emit_to_backend', { action, data });
}

/** The window operations the host offers on the handle of the current window. */
export interface HostWindow {
  label?: string;
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  onResized(handler: (event?: unknown) => void): Promise<unknown>;
}

/** The bridge's operation for obtaining the current window, when it offers one. */
export function hostWindowGetter(): (() => HostWindow | Promise<HostWindow>) | undefined {
  const windowApi = getBridge()?.window as { getCurrent?: () => HostWindow | Promise<HostWindow> } | undefined;
  const getCurrent = windowApi?.getCurrent;
  return typeof getCurrent === 'function' ? () => getCurrent.call(windowApi) : undefined;
}
