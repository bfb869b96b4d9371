// A table body that holds any number of records but has rows only for those in view (and a few
// around them): two spacer rows stand for the rest, so the scroll bar is that of the whole list. A
// command of 100,000 records costs the records' checks and the few rows drawn, not 100,000 rows of
// layout. Redrawn once a frame after the scroller scrolled or changed size.

/** Rows drawn above and below those in view. */
const OVERSCAN = 8;
/** Rows drawn while the scroller has no size (hidden, folded): the first ones. */
const UNSEEN_ROWS = 40;
/** The row height until a drawn row was measured. */
const GUESSED_ROW_PX = 28;

export class VirtualRows<T> {
  private items: readonly T[] = [];
  private rowPx = 0;
  private pending = 0;
  private readonly drawn = new Map<number, HTMLTableRowElement>();

  constructor(
    private readonly body: HTMLTableSectionElement,
    private readonly scroller: HTMLElement,
    private readonly columns: number,
    private readonly fill: (row: HTMLTableRowElement, item: T) => void,
  ) {
    scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    new ResizeObserver(() => this.schedule()).observe(scroller);
  }

  /** Shows `items` in place of the records before. */
  set(items: readonly T[]): void {
    this.items = items;
    this.drawn.clear();
    this.draw();
  }

  get length(): number {
    return this.items.length;
  }

  /** Draws again in the next frame (the table was shown, say). */
  schedule(): void {
    if (this.pending !== 0) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.draw();
    });
  }

  private spacer(rows: number, rowPx: number): HTMLTableRowElement {
    const row = document.createElement('tr');
    row.className = 'virtual-spacer';
    row.setAttribute('aria-hidden', 'true');
    const cell = row.insertCell();
    cell.colSpan = this.columns;
    cell.style.height = `${rows * rowPx}px`;
    cell.style.padding = '0';
    cell.style.border = 'none';
    return row;
  }

  /** The records from `first` to `end` (exclusive) that the scroller's view needs. */
  private range(rowPx: number): [number, number] {
    const n = this.items.length;
    const height = this.scroller.clientHeight;
    if (height <= 0) return [0, Math.min(n, UNSEEN_ROWS)];
    // The table's head sits above the body inside the scroller.
    const offset = this.body.offsetTop;
    const first = Math.max(0, Math.floor((this.scroller.scrollTop - offset) / rowPx) - OVERSCAN);
    const end = Math.min(n, Math.ceil((this.scroller.scrollTop - offset + height) / rowPx) + OVERSCAN);
    return [Math.min(first, n), Math.max(end, Math.min(first, n))];
  }

  private draw(): void {
    const rowPx = this.rowPx || GUESSED_ROW_PX;
    const [first, end] = this.range(rowPx);
    const rows: HTMLTableRowElement[] = [];
    if (first > 0) rows.push(this.spacer(first, rowPx));
    const kept = new Map<number, HTMLTableRowElement>();
    for (let i = first; i < end; i++) {
      let row = this.drawn.get(i);
      if (!row) {
        row = document.createElement('tr');
        this.fill(row, this.items[i]);
      }
      kept.set(i, row);
      rows.push(row);
    }
    if (end < this.items.length) rows.push(this.spacer(this.items.length - end, rowPx));
    this.body.replaceChildren(...rows);
    this.drawn.clear();
    for (const [i, row] of kept) this.drawn.set(i, row);
    // Measured once a row is laid out; a different height than guessed draws again with it.
    if (!this.rowPx && end > first) {
      const measured = rows[first > 0 ? 1 : 0].getBoundingClientRect().height;
      if (measured > 0) {
        this.rowPx = measured;
        if (Math.abs(measured - rowPx) > 0.5) this.schedule();
      }
    }
  }
}
