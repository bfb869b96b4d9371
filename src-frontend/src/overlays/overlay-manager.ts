// What boxes, position tools and line tools have in common beyond their layer: a registry of tools by
// the ids the controlling process chose (one id space for all charts), creation with its checks,
// updates merged into the stored data, removal, and the four actions that drive them. A tool supplies
// only what is its own: which data it can draw, the elements it builds, how changed fields restyle
// them, and its layout.
import type { ActionHandler, ActionName, Handler } from '../core/actions';
import { isObject } from '../core/checks';
import type { Hook } from '../core/hooks';
import { chartCreated } from '../core/page-hooks';
import { warnAboutCommand, warnAboutMissing } from '../core/report';
import { OverlayLayer, toolIdOf, type LayerOptions, type OverlayRecord } from './overlay-layer';

export type ToolData = Record<string, unknown>;

export interface ToolRecord<D extends ToolData = ToolData> extends OverlayRecord {
  data: D;
  /** The tool's root element in its chart's container. */
  element: HTMLElement | SVGElement;
}

/** The wire's names of a tool's four actions; a refusal names the action it refuses. */
export interface ToolActionNames {
  readonly create: ActionName;
  readonly update: ActionName;
  readonly remove: ActionName;
  readonly removeAll: ActionName;
}

export interface ToolOptions<N extends ToolActionNames> {
  actions: N;
  /**
   * What creating an id already in use does: "replace" removes the earlier tool first; "keep" leaves
   * the earlier tool as it is and ignores the command without a word, whatever its data.
   */
  repeatedId: 'replace' | 'keep';
}

/** A refused command: said on the console and, as a warning about the command, on standard output. */
function refuse(message: string): void {
  warnAboutCommand(message);
}

/** What happened to a tool: made (or made again over its id), changed by an update, or removed. */
export type ToolEvent = 'created' | 'updated' | 'removed';

export abstract class OverlayManager<R extends ToolRecord, N extends ToolActionNames> extends OverlayLayer<R> {
  protected readonly records = new Map<string, R>();
  private readonly recordListeners: Array<(event: ToolEvent, record: R) => void> = [];

  /** Follows every tool's life (the drawing model keeps the controlling process's drawings so). */
  onRecords(listener: (event: ToolEvent, record: R) => void): void {
    this.recordListeners.push(listener);
  }

  /** A tool by id. */
  record(id: string): R | undefined {
    return this.records.get(id);
  }

  private told(event: ToolEvent, record: R): void {
    for (const listener of this.recordListeners) listener(event, record);
  }

  constructor(
    layer: LayerOptions,
    private readonly options: ToolOptions<N>,
  ) {
    super(layer);
  }

  /** Why the data (for an update: the stored data with the changes merged in) cannot be drawn, or null. */
  protected abstract dataProblem(data: R['data']): string | null;

  /** The record of a new tool with its elements built from checked data; the manager attaches it. */
  protected abstract build(chartId: string, id: string, data: R['data']): R;

  /** Brings a tool's elements up to date after `changes` were merged into its data; its layout follows. */
  protected abstract restyle(record: R, changes: Partial<R['data']>): void;

  protected tools(): Iterable<R> {
    return this.records.values();
  }

  create(chartId: string, id: string, data: unknown): void {
    const { actions, repeatedId } = this.options;
    if (repeatedId === 'keep' && this.records.has(id)) return;
    if (!isObject(data)) return refuse(`${actions.create} "${id}": no "data" object; ignored`);
    const fields = { ...data } as R['data'];
    const problem = this.dataProblem(fields);
    if (problem) return refuse(`${actions.create} "${id}": ${problem}; ignored`);
    if (!this._containers.has(chartId)) return;
    // A repeated id replaces the earlier tool rather than leaving its element behind unreachable.
    if (repeatedId === 'replace') this.remove(id);
    const record = this.build(chartId, id, fields);
    this.attach(chartId, record.element);
    this.records.set(id, record);
    this.layoutTool(record, this.viewOf(chartId));
    this.told('created', record);
  }

  update(id: string, patch: unknown): void {
    const record = this.records.get(id);
    const { actions } = this.options;
    if (!record) return warnAboutMissing(`${actions.update} "${id}": no drawing has this id; ignored`);
    if (!isObject(patch)) return refuse(`${actions.update} "${id}": no "data" object; ignored`);
    const changes = patch as Partial<R['data']>;
    const problem = this.dataProblem({ ...record.data, ...changes });
    if (problem) return refuse(`${actions.update} "${id}": ${problem}; ignored`);
    Object.assign(record.data, changes);
    this.restyle(record, changes);
    this.layoutTool(record, this.viewOf(record.chartId));
    this.told('updated', record);
  }

  remove(id: string): void {
    const record = this.records.get(id);
    if (!record) return;
    record.element.remove();
    this.records.delete(id);
    this.told('removed', record);
  }

  removeAll(): void {
    const removed = [...this.records.values()];
    for (const record of removed) record.element.remove();
    this.records.clear();
    for (const record of removed) this.told('removed', record);
  }

  /** The handlers of the tool's four actions; a command without a usable `id` is refused. */
  actions(): { [A in N[keyof ToolActionNames]]: ActionHandler<A> } {
    const names = this.options.actions;
    const table: Record<string, Handler> = {
      [names.create]: (_chart, command, chartId) => {
        const id = toolIdOf(command);
        if (id !== null) this.create(chartId, id, command.data);
      },
      [names.update]: (_chart, command) => {
        const id = toolIdOf(command);
        if (id !== null) this.update(id, command.data);
      },
      [names.remove]: (_chart, command) => {
        const id = toolIdOf(command);
        if (id === null) return;
        if (!this.records.has(id)) return warnAboutMissing(`${names.remove} "${id}": no drawing has this id; nothing removed`);
        this.remove(id);
      },
      [names.removeAll]: () => this.removeAll(),
    };
    return table as unknown as { [A in N[keyof ToolActionNames]]: ActionHandler<A> };
  }

  /**
   * Sets up the tool's layer in each chart as the grid builds it, and re-lays out every chart when
   * `relayout` is called (new data). Tools hook up in the order their layers go into the cells.
   */
  hookUp(relayout: Hook<[]>): void {
    chartCreated.add((chartId, _chart, cell) => this.init(chartId, cell));
    relayout.add(() => this.updatePositions());
  }
}
