// The page's symbol icons, drawn as inline SVG so they show on machines without an emoji font. Each
// icon keeps its symbol character as visually hidden text: the element's text content (what scripts
// and assistive technology read) is the symbol, and what is drawn is the vector shape.
const SVG_NS = 'http://www.w3.org/2000/svg';

export type IconName = 'chart' | 'eye' | 'gear';

interface Shape {
  tag: 'path' | 'circle';
  attrs: Record<string, string>;
}

const STROKE = {
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': '2',
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
};

const SHAPES: Record<IconName, Shape[]> = {
  chart: [
    { tag: 'path', attrs: { d: 'M3 20h18M4 16l5-5 4 3 7-7', ...STROKE } },
    { tag: 'path', attrs: { d: 'M15 7h5v5', ...STROKE } },
  ],
  eye: [
    { tag: 'path', attrs: { d: 'M2 12c2.2-4 5.6-6.5 10-6.5S19.8 8 22 12c-2.2 4-5.6 6.5-10 6.5S4.2 16 2 12z', ...STROKE } },
    { tag: 'circle', attrs: { cx: '12', cy: '12', r: '3', fill: 'currentColor' } },
  ],
  gear: [
    {
      tag: 'path',
      attrs: {
        fill: 'currentColor',
        'fill-rule': 'evenodd',
        d:
          'M10.3 2h3.4l.5 2.6 1.6.7 2.2-1.5 2.4 2.4-1.5 2.2.7 1.6 2.4.5v3.4l-2.4.5-.7 1.6 1.5 2.2-2.4 2.4-2.2-1.5' +
          '-1.6.7-.5 2.6h-3.4l-.5-2.6-1.6-.7-2.2 1.5-2.4-2.4 1.5-2.2-.7-1.6L2 13.7v-3.4l2.6-.5.7-1.6-1.5-2.2 2.4-2.4' +
          ' 2.2 1.5 1.6-.7zM12 8.6a3.4 3.4 0 1 0 0 6.8 3.4 3.4 0 0 0 0-6.8z',
      },
    },
  ],
};

/** A new SVG element drawing the icon `name` (decorative: hidden from assistive technology). */
export function iconSvg(name: IconName): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', `icon icon-${name}`);
  for (const shape of SHAPES[name]) {
    const node = document.createElementNS(SVG_NS, shape.tag);
    for (const [key, value] of Object.entries(shape.attrs)) node.setAttribute(key, value);
    svg.append(node);
  }
  return svg;
}

/** Replaces the content of `target` with the icon and `text` as its hidden text. */
export function setIcon(target: HTMLElement, name: IconName, text: string): void {
  const label = document.createElement('span');
  label.className = 'icon-text';
  label.textContent = text;
  target.replaceChildren(iconSvg(name), label);
}

function isIconName(name: string | undefined): name is IconName {
  return name !== undefined && Object.prototype.hasOwnProperty.call(SHAPES, name);
}

/** Draws every element of the markup that names an icon in `data-icon`, keeping its symbol as text. */
export function drawMarkupIcons(root: ParentNode = document): void {
  for (const element of root.querySelectorAll<HTMLElement>('[data-icon]')) {
    const name = element.dataset.icon;
    if (isIconName(name)) setIcon(element, name, element.textContent ?? '');
  }
}
