// Where riders' names may stand: below the icon, else above it, else out of
// sight, so that no name covers one placed before it and every name shown
// can be read. Screen pixels; nothing here touches the page.

const CELL = 64;

// The box of a name of `size` ({ w, h }) for an icon of `iconSize` centred
// at p, below the icon or above it.
export function nameBox(p, size, above, iconSize) {
  const half = iconSize / 2;
  const top = above ? p.y - half - 1 - size.h : p.y + half + 1;
  return { x0: p.x - size.w / 2, y0: top, x1: p.x + size.w / 2, y1: top + size.h };
}

function overlaps(a, b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// For each item ({ x, y, w, h }: the icon's centre and the name's size), in
// placing order: 'below', 'above' or 'hidden'. `taken` are boxes no name may
// cover (the shop's icon and name), except the first `first` items' (the
// selected rider's name is shown wherever it stands).
export function placeNames(items, iconSize, taken = [], first = 0) {
  const grid = new Map();
  const cells = (b, visit) => {
    for (let cx = Math.floor(b.x0 / CELL); cx <= Math.floor(b.x1 / CELL); cx++) {
      for (let cy = Math.floor(b.y0 / CELL); cy <= Math.floor(b.y1 / CELL); cy++) {
        if (visit(cx + ',' + cy) === false) return false;
      }
    }
    return true;
  };
  const free = (b) => cells(b, (key) => !(grid.get(key) || []).some((other) => overlaps(b, other)));
  const take = (b) => cells(b, (key) => {
    if (!grid.has(key)) grid.set(key, []);
    grid.get(key).push(b);
  });
  return items.map((item, k) => {
    if (k === first) for (const b of taken) take(b);
    for (const above of [false, true]) {
      const b = nameBox(item, item, above, iconSize);
      if (free(b)) {
        take(b);
        return above ? 'above' : 'below';
      }
    }
    return 'hidden';
  });
}
