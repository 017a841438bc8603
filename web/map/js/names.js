// Riders' names as text elements beside their icons. While few riders are
// drawn in view every one of them is named; past that only the selected
// rider and the one under the pointer are, since hundreds of names would
// cover each other and the map. A name that would cover one placed before
// it (or the shop, or a badge) goes above its icon, or out of sight until
// the next pass, so that every name shown can be read.

import { STRIDE, IN_CLUSTER } from './riders.js';
import { nameBox, placeNames } from './placement.js';

// Above this many riders drawn in view, only the selected and hovered ones
// are named.
export const NAME_LIMIT = 300;
// Where names may stand is worked out again at most this often while riders
// move; a name follows its rider at every frame in between.
const PASS_PAUSE_MS = 250;

// The riders to name, in a fixed order (by phone) so that the same name
// keeps its place from one pass to the next: the selected and hovered
// riders first, so that their names are never the ones put out of sight.
// `shownAt(i)` tells whether rider i is drawn alone in view.
export function chooseNamed(riders, shownAt, limit = NAME_LIMIT) {
  let chosen = [];
  for (let i = 0; i < riders.count; i++) {
    if (!shownAt(i)) continue;
    if (chosen.length === limit) {
      chosen = [riders.selected, riders.hovered].filter((r, n, all) => r >= 0 && all.indexOf(r) === n && shownAt(r));
      break;
    }
    chosen.push(i);
  }
  const first = (i) => (i === riders.selected ? 0 : i === riders.hovered ? 1 : 2);
  const phones = riders.phones;
  return chosen.sort((a, b) => first(a) - first(b) || (phones[a] < phones[b] ? -1 : phones[a] > phones[b] ? 1 : 0));
}


// Names in `pane` for whichever set of riders source() gives now.
// `reserved()` gives the boxes, in the panes' pixels, no name may cover.
export function createNames({ L, map, layerPoint, pane, frames, look, source, reserved = () => [] }) {
  const pool = [];
  // The labels in use, in placing order.
  let shown = [];
  // Measured sizes by rider, valid for one set of riders, one text and one look.
  let sizes = new Map();
  let sizesOf = null;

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

  function moveLabel(el, riders) {
    const p = layerPoint(riders.xs[el.rider], riders.ys[el.rider]);
    el.x = riders.xs[el.rider];
    el.y = riders.ys[el.rider];
    const b = nameBox(p, el.size, el.place === 'above', look.iconSize);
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
    const riders = source();
    if (sizesOf !== riders) {
      sizesOf = riders;
      sizes = new Map();
    }
    const b = map.getBounds();
    const x0 = b.getWest();
    const x1 = b.getEast();
    const y0 = b.getSouth();
    const y1 = b.getNorth();
    const chosen = chooseNamed(riders, (i) => {
      if (riders.gpu[i * STRIDE + 2] === IN_CLUSTER) return false;
      const x = riders.xs[i];
      const y = riders.ys[i];
      return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    });
    // Texts and looks are all written first and sizes all read after, since
    // a read between two writes would lay the page out once per name. A size
    // is measured once per text and look and kept.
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
    const items = labels.map((el) => {
      const p = layerPoint(riders.xs[el.rider], riders.ys[el.rider]);
      return { x: p.x, y: p.y, w: el.size.w, h: el.size.h };
    });
    const places = placeNames(items, look.iconSize, reserved(), chosen[0] === riders.selected ? 1 : 0);
    labels.forEach((el, k) => {
      const place = places[k];
      if (el.place !== place) {
        el.place = place;
        el.classList.toggle('label-above', place === 'above');
        el.classList.toggle('label-hidden', place === 'hidden');
      }
      moveLabel(el, riders);
    });
    shown = labels;
  }

  let passQueued = false;
  let passedAt = -Infinity;

  // Places the names again soon; `now` for a change the user made (hover,
  // selection), which waits for no pause.
  function queueNames(now) {
    if (passQueued) return;
    passQueued = true;
    const wait = now ? 0 : passedAt + PASS_PAUSE_MS - performance.now();
    if (wait <= 0) requestAnimationFrame(pass);
    else setTimeout(() => requestAnimationFrame(pass), wait);
  }

  // A name follows its rider at once.
  frames.onFrame(() => {
    const riders = source();
    if (riders !== sizesOf) return;
    for (const el of shown) {
      if (el.x !== riders.xs[el.rider] || el.y !== riders.ys[el.rider]) moveLabel(el, riders);
    }
  });

  map.on('zoomend moveend viewreset resize', () => queueNames(true));

  return {
    queueNames,
    // Places the names at once.
    placeNow: pass,
    // The names placed now: rider, text, and whether it can be read.
    named() {
      return shown.map((el) => ({ rider: el.rider, text: el.textContent, visible: el.place !== 'hidden', el }));
    }
  };
}
