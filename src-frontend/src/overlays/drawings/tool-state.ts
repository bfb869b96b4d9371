// The page's drawing tool: which one the next press on a chart uses (null: select and move), and the
// magnet. The toolbar shows it; the gestures read it; both change it through `setTool`.
import type { DrawingType } from './types';

export type Tool = DrawingType | 'measure' | null;

const listeners: Array<() => void> = [];

export const toolState = {
  active: null as Tool,
  magnet: false,
};

export function setTool(tool: Tool): void {
  toolState.active = tool;
  for (const listener of listeners) listener();
}

export function setMagnet(on: boolean): void {
  toolState.magnet = on;
  for (const listener of listeners) listener();
}

export function onToolChange(listener: () => void): void {
  listeners.push(listener);
}
