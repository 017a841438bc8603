// Riders' names as text elements beside their icons. While few riders are
// drawn in view every one of them is named; past that only the selected
// rider and the one under the pointer are, since hundreds of names would
// cover each other and the map. A name that would cover one placed before
// it goes above its icon, or out of sight until the next pass, so that
// every name shown can be read.

import { map, layerPoint } from './view.js';
import { riders, look, onFrame, IN_CLUSTER, STRIDE } from './riders.js';

const L = window.L;

// Above this many riders drawn in view, only the selected and hovered ones
// are named.
export const NAME_LIMIT = 300;
// Where names may stand is worked out again at most this often while riders
// move; a name follows its rider at every frame in between.
const PASS_PAUSE_MS = 250;
const CELL = 64;

const pane = map.getPane('names');
const pool = [];
// The labels in use, in placing order.
let shown = [];
// Measured sizes by rider, valid for one text and one look.
const sizes = new Map();

function label(k) {
  if (!pool[k]) {
    const el = L.DomUtil.create('div', 'staff-label', pane);
    el.rider = -1;
    el.text = null;
    el.lookVersion = -1;
    pool[k] = el;
  }
  return pool[k];
}

function drawnInView(i, bounds) {
  if (riders.gpu[i * STRIDE + 2] === IN_CLUSTER) return false;
  const x = riders.xs[i];
  const y = riders.ys[i];
  return x >= bounds.x0 && x <= bounds.x1 && y >= bounds.y0 && y <= bounds.y1;
}

// The riders to name now, in a fixed order (by phone) so that the same name
// keeps its place from one pass to the next.
function chooseRiders() {
  const b = map.getBounds();
  const bounds = { x0: b.getWest(), x1: b.getEast(), y0: b.getSouth(), y1: b.getNorth() };
  let chosen = [];
  for (let i = 0; i < riders.count; i++) {
    if (!drawnInView(i, bounds)) continue;
    if (chosen.length === NAME_LIMIT) {
      chosen = [riders.selected, riders.hovered].filter((r, n, all) => r >= 0 && all.indexOf(r) === n && drawnInView(r, bounds));
      break;
    }
    chosen.push(i);
  }
  // The selected and hovered riders are placed first, so that their names
  // are never the ones put out of sight.
  const first = (i) => (i === riders.selected ? 0 : i === riders.hovered ? 1 : 2);
  const phones = riders.phones;
  return chosen.sort((a, b) => first(a) - first(b) || (phones[a] < phones[b] ? -1 : phones[a] > phones[b] ? 1 : 0));
}

function overlaps(a, b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

function box(p, size, above) {
  const half = look.iconSize / 2;
  const top = above ? p.y - half - 1 - size.h : p.y + half + 1;
  return { x0: p.x - size.w / 2, y0: top, x1: p.x + size.w / 2, y1: top + size.h };
}

function moveLabel(el) {
  const p = layerPoint(riders.xs[el.rider], riders.ys[el.rider]);
  el.x = riders.xs[el.rider];
  el.y = riders.ys[el.rider];
  const b = box(p, el.size, el.place === 'label-above');
  // A flat move: translate3d would make every name a layer of its own, and
  // hundreds of layers cost the browser's compositor more at every frame
  // than repainting the few names that moved.
  const at = `translate(${Math.round(b.x0)}px, ${Math.round(b.y0)}px)`;
  // Written only when it changed, so that a pass restyles only the names
  // that moved.
  if (el.at !== at) {
    el.at = at;
    el.style.transform = at;
  }
}

function pass() {
  passQueued = false;
  passedAt = performance.now();
  const chosen = chooseRiders();
  // Texts and looks are all written first and sizes all read after, since a
  // read between two writes would lay the page out once per name. A size is
  // measured once per text and look and kept.
  const labels = chosen.map((i, k) => {
    const el = label(k);
    const text = riders.names[i];
    if (el.text !== text) {
      el.text = text;
      el.textContent = text;
    }
    if (el.lookVersion !== look.version) {
      el.lookVersion = look.version;
      el.style.color = look.color;
      el.style.fontSize = look.fontSize + 'pt';
      el.style.fontWeight = look.fontWeight;
    }
    el.rider = i;
    if (el.hidden) el.hidden = false;
    return el;
  });
  for (let k = chosen.length; k < pool.length && pool[k].rider !== -1; k++) {
    pool[k].rider = -1;
    pool[k].hidden = true;
  }
  for (const el of labels) {
    const kept = sizes.get(el.rider);
    if (kept && kept.text === el.text && kept.lookVersion === look.version) {
      el.size = kept;
    } else {
      el.size = { w: el.offsetWidth, h: el.offsetHeight, text: el.text, lookVersion: look.version };
      // A page not laid out (hidden) has no sizes yet: nothing is kept then.
      if (el.size.w > 0) sizes.set(el.rider, el.size);
    }
  }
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
  for (const el of labels) {
    const p = layerPoint(riders.xs[el.rider], riders.ys[el.rider]);
    let place = 'label-hidden';
    for (const above of [false, true]) {
      const b = box(p, el.size, above);
      if (free(b)) {
        take(b);
        place = above ? 'label-above' : '';
        break;
      }
    }
    if (el.place !== place) {
      el.place = place;
      el.classList.toggle('label-above', place === 'label-above');
      el.classList.toggle('label-hidden', place === 'label-hidden');
    }
    moveLabel(el);
  }
  shown = labels;
}

let passQueued = false;
let passedAt = -Infinity;

// Places the names again soon; `now` for a change the user made (hover,
// selection), which waits for no pause.
export function queueNames(now) {
  if (passQueued) return;
  passQueued = true;
  const wait = now ? 0 : passedAt + PASS_PAUSE_MS - performance.now();
  if (wait <= 0) requestAnimationFrame(pass);
  else setTimeout(() => requestAnimationFrame(pass), wait);
}

// A name follows its rider at once.
onFrame(() => {
  for (const el of shown) {
    if (el.x !== riders.xs[el.rider] || el.y !== riders.ys[el.rider]) moveLabel(el);
  }
});

map.on('zoomend moveend viewreset resize', () => queueNames(true));

// The names placed now: rider, text, and whether it can be read.
export function namedRiders() {
  return shown.map((el) => ({ rider: el.rider, text: el.textContent, visible: el.place !== 'label-hidden', el }));
}

// Places the names at once.
export function placeNamesNow() {
  pass();
}
