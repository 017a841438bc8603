// Reading the monitor's texts. Every value arrives as text; anything that is
// not what it should be reads as NaN (numbers) or null, never as a guess.

const NUMBER = /^[+-]?\d+(\.\d+)?$/;

export function coordinate(text) {
  const t = String(text).trim();
  return NUMBER.test(t) ? parseFloat(t) : NaN;
}

export function bothValid(x, y) {
  return !isNaN(x) && !isNaN(y);
}

// A list of the form a|b| (every entry followed by the separator).
export function splitList(text) {
  const parts = String(text).split('|');
  if (parts.length && parts[parts.length - 1] === '') parts.pop();
  return parts;
}

// The riders of four parallel lists, as setAllMarkerMan and showReplay give
// them: x, y, phone and name of each, up to the shortest list. "0" (or any
// position not above zero) stands for a rider without a usable position,
// who is left out.
export function riderLists(xs, ys, phones, names) {
  const xl = splitList(xs);
  const yl = splitList(ys);
  const pl = splitList(phones);
  const nl = splitList(names);
  const count = Math.min(xl.length, yl.length, pl.length, nl.length);
  const out = [];
  for (let i = 0; i < count; i++) {
    const x = coordinate(xl[i]);
    const y = coordinate(yl[i]);
    if (!(x > 0 && y > 0)) continue;
    out.push({ x, y, phone: pl[i], name: nl[i] });
  }
  return out;
}

export function integerIn(text, low, high) {
  const t = String(text).trim();
  if (!/^\d+$/.test(t)) return NaN;
  const v = parseInt(t, 10);
  return v >= low && v <= high ? v : NaN;
}

// Screen pixels, either way, at most five digits.
export function pixels(text) {
  const t = String(text).trim();
  if (!/^[+-]?\d{1,5}$/.test(t)) return NaN;
  return parseInt(t, 10);
}

// A CSS value the browser takes for the property, or null.
export function cssValue(supports, property, text) {
  const t = String(text).trim();
  return t !== '' && supports(property, t) ? t : null;
}
