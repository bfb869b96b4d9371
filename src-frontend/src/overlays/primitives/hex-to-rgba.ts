// Colour text to an rgba() fill at a given alpha, for the segmented band's fills.

const HEX3 = /^#[0-9a-f]{3}$/i;
const HEX6 = /^#[0-9a-f]{6}$/i;

/**
 * "rgba(...)" comes back unchanged (its own alpha wins); "rgb(...)" gains the alpha; "#rgb" and
 * "#rrggbb" are expanded; any other text (a colour name, say) gives black at the alpha.
 */
export function hexToRgba(color: unknown, alpha: number): string {
  const text = String(color);
  if (text.startsWith('rgba')) return text;
  if (text.startsWith('rgb')) return text.replace(')', `, ${alpha})`).replace('rgb', 'rgba');
  let r = 0;
  let g = 0;
  let b = 0;
  if (HEX3.test(text)) {
    [r, g, b] = [1, 2, 3].map((i) => parseInt(text[i] + text[i], 16));
  } else if (HEX6.test(text)) {
    [r, g, b] = [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
  }
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}
