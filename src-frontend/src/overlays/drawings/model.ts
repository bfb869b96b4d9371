// The drawing model: every drawing on every chart, the person's and the controlling process's, by id.
// `apply` is the one function that changes it: it writes the change, records the person's edits for
// undo, tells the controlling process (drawing_created / drawing_changed / drawing_removed) and lets
// the layers and the store follow. Gestures and menus describe a change and hand it here; they never
// write a drawing themselves.
import { bridgePresent, emitToBackend } from '../../core/bridge';
import { OUTBOUND } from '../../core/outbound.generated';
import { copyDrawing, type Drawing, type DrawingOptions, type DrawingPoint } from './types';

export type Change =
  | { kind: 'create'; drawing: Drawing }
  | { kind: 'change'; id: string; points?: DrawingPoint[]; options?: DrawingOptions }
  | { kind: 'remove'; id: string };

/**
 * Where a change comes from: the person's gesture (recorded for undo), an undo or redo, a command of
 * the controlling process (not echoed back), or a saved drawing coming back.
 */
export type ChangeSource = 'person' | 'undo' | 'redo' | 'bot' | 'restore';

/** One drawing before and after a change (null where it did not exist). */
interface Edit {
  before: Drawing | null;
  after: Drawing | null;
}

/** One undoable step: the edits of one gesture or menu entry ("Remove all drawings" makes many). */
type Step = Edit[];

export type ModelListener = (chartId: string, before: Drawing | null, after: Drawing | null, source: ChangeSource) => void;

const UNDO_LIMIT = 200;

/** The wire form of a drawing in an action line. */
export function wireOf(d: Drawing): Record<string, unknown> {
  return {
    chartId: d.chartId,
    id: d.id,
    type: d.type,
    points: d.points.map((p) => ({ time: p.time, price: p.price })),
    options: { ...d.options },
  };
}

export class DrawingModel {
  private readonly drawings = new Map<string, Drawing>();
  private readonly undoSteps: Step[] = [];
  private readonly redoSteps: Step[] = [];
  private readonly listeners: ModelListener[] = [];

  get(id: string): Drawing | undefined {
    return this.drawings.get(id);
  }

  all(): IterableIterator<Drawing> {
    return this.drawings.values();
  }

  onChange(listener: ModelListener): void {
    this.listeners.push(listener);
  }

  get canUndo(): boolean {
    return this.undoSteps.length > 0;
  }

  get canRedo(): boolean {
    return this.redoSteps.length > 0;
  }

  /** Applies one change; returns false (changing nothing) when it does not fit the model. */
  apply(change: Change, source: ChangeSource): boolean {
    let before: Drawing | null = null;
    let after: Drawing | null = null;
    switch (change.kind) {
      case 'create':
        before = this.drawings.get(change.drawing.id) ?? null;
        after = copyDrawing(change.drawing);
        break;
      case 'change': {
        const current = this.drawings.get(change.id);
        if (!current) return false;
        before = current;
        after = copyDrawing(current);
        if (change.points) after.points = change.points.map((p) => ({ ...p }));
        if (change.options) after.options = { ...after.options, ...change.options };
        break;
      }
      case 'remove':
        before = this.drawings.get(change.id) ?? null;
        if (!before) return false;
        break;
    }
    if (after) this.drawings.set(after.id, after);
    else this.drawings.delete(before!.id);
    if (source === 'person') {
      const edit = { before: before && copyDrawing(before), after: after && copyDrawing(after) };
      if (this.batch) this.batch.push(edit);
      else this.record([edit]);
    }
    if (source !== 'bot') this.tell(before, after, source);
    const chartId = (after ?? before)!.chartId;
    for (const listener of this.listeners) listener(chartId, before, after, source);
    return true;
  }

  private batch: Step | null = null;

  /** Applies the person's changes as one step for undo; returns how many applied. */
  applyAll(changes: Change[]): number {
    this.batch = [];
    let applied = 0;
    try {
      for (const change of changes) if (this.apply(change, 'person')) applied += 1;
    } finally {
      const step = this.batch;
      this.batch = null;
      if (step.length > 0) this.record(step);
    }
    return applied;
  }

  private record(step: Step): void {
    this.undoSteps.push(step);
    if (this.undoSteps.length > UNDO_LIMIT) this.undoSteps.shift();
    this.redoSteps.length = 0;
  }

  /** Takes back the person's last edit (one still possible: the drawing may have gone since). */
  undo(): boolean {
    return this.step(this.undoSteps, this.redoSteps, 'undo');
  }

  redo(): boolean {
    return this.step(this.redoSteps, this.undoSteps, 'redo');
  }

  private step(from: Step[], to: Step[], source: 'undo' | 'redo'): boolean {
    while (from.length > 0) {
      const step = from.pop()!;
      const edits = source === 'undo' ? [...step].reverse() : step;
      let applied = 0;
      for (const edit of edits) {
        const [target, current] = source === 'undo' ? [edit.before, edit.after] : [edit.after, edit.before];
        const id = (target ?? current)!.id;
        const existing = this.drawings.get(id);
        // An edit whose drawing the controlling process removed (or made again) meanwhile is skipped.
        if (current && !existing) continue;
        if (!current && existing) continue;
        // The drawing as it was, whole (a create over an existing id replaces it: a change on the wire).
        const ok = target ? this.apply({ kind: 'create', drawing: target }, source) : this.apply({ kind: 'remove', id }, source);
        if (ok) applied += 1;
      }
      if (applied === 0) continue;
      to.push(step);
      return true;
    }
    return false;
  }

  /** Forgets the undo history of drawings that no longer exist in the form it knew (a chart cleared). */
  forgetHistory(): void {
    this.undoSteps.length = 0;
    this.redoSteps.length = 0;
  }

  private tell(before: Drawing | null, after: Drawing | null, source: ChangeSource): void {
    if (!bridgePresent()) return;
    if (after && !before) {
      const data = wireOf(after);
      if (source === 'restore') data.restored = true;
      void emitToBackend(OUTBOUND.drawing_created, data).catch(() => {});
    } else if (after) {
      void emitToBackend(OUTBOUND.drawing_changed, wireOf(after)).catch(() => {});
    } else if (before) {
      void emitToBackend(OUTBOUND.drawing_removed, { chartId: before.chartId, id: before.id }).catch(() => {});
    }
  }
}

export const drawingModel = new DrawingModel();
