// Read-only views of what the map page shows, for tests and benchmarks. The
// page never loads this file: a test adds it to a loaded page as a module
// script, and it reaches the page's own modules through their exports. The
// views hand out copies, never the page's own objects.

import { page } from '../js/main.js';
import { PAGE_FUNCTIONS } from '../js/functions.js';
import { STRIDE, ORIGIN_X, ORIGIN_Y, IN_CLUSTER } from '../js/riders.js';

const { map, view, layer, names, clusters, office, trail, replay, look } = page;
const riders = page.live;
const renderer = layer.renderer;

function named() {
  const byRider = new Map();
  for (const n of names.named()) byRider.set(n.rider, n);
  return byRider;
}

Object.assign(window, {
  __markers() {
    const labels = named();
    const list = [];
    for (let i = 0; i < riders.count; i++) {
      const label = labels.get(i);
      list.push({
        phone: riders.phones[i],
        name: riders.names[i],
        x: riders.xs[i],
        y: riders.ys[i],
        // Where the riders' layer draws it.
        shownX: riders.gpu[i * STRIDE] + ORIGIN_X,
        shownY: riders.gpu[i * STRIDE + 1] + ORIGIN_Y,
        // Drawn on its own (not inside a cluster badge), and its name readable there.
        single: riders.gpu[i * STRIDE + 2] !== IN_CLUSTER,
        label: label ? label.text : null,
        nameShown: Boolean(label && label.visible)
      });
    }
    return list;
  },
  __house() {
    const h = office.house();
    if (!h) return null;
    return {
      x: h.x, y: h.y, id: h.id, company: h.company,
      label: h.nameEl.textContent, labelId: h.idEl.textContent
    };
  },
  __labelBoxes() {
    const shown = page.source();
    return names.named().filter((n) => n.visible).map((n) => {
      const r = n.el.getBoundingClientRect();
      return { phone: shown.phones[n.rider], x0: r.left, y0: r.top, x1: r.right, y1: r.bottom };
    });
  },
  // Places the names at once instead of at the next frame.
  __placeLabels() {
    names.placeNow();
  },
  // The cluster badges shown.
  __clusters() {
    return document.querySelectorAll('.rider-cluster:not([hidden])').length;
  },
  // The last grouping: each cluster's place, count and riders' phones.
  __grouping() {
    const c = clusters.grouping.clusters;
    const shown = page.source();
    const list = [];
    for (let k = 0; k * 3 < c.length; k++) {
      list.push({ x: c[3 * k], y: c[3 * k + 1], count: c[3 * k + 2], phones: clusters.members(k).map((i) => shown.phones[i]) });
    }
    return list;
  },
  // How many riders the last grouping took in.
  __groupedRiders() {
    return clusters.grouping.owner.length;
  },
  // How many groupings have come back from the worker.
  __groupings() {
    return clusters.grouping.passes;
  },
  // The container point of planar (x, y).
  __point(x, y) {
    const p = map.latLngToContainerPoint([y, x]);
    return { x: p.x, y: p.y };
  },
  __view() {
    const c = view.centre();
    return { x: c.x, y: c.y, zoom: map.getZoom() };
  },
  __look() {
    return { iconSize: look.iconSize, color: look.color, fontSize: look.fontSize, fontWeight: look.fontWeight };
  },
  // The trail drawn: whose, its points as planar [x, y, seconds], its stops.
  // runs: the pieces the line is broken into at silences.
  __trail() {
    const t = trail.trail;
    if (!t.line) return null;
    const points = trail.points().map((p, k) => [p[0], p[1], t.times[k]]);
    const stops = t.stops.map((d) => ({
      x: d.stop.x, y: d.stop.y, t: d.stop.t, length: d.stop.length, tip: d.getTooltip().getContent().textContent,
      shown: map.hasLayer(d)
    }));
    return {
      phone: t.phone, points, stops, runs: trail.runs(), colour: t.line.options.color, setMs: t.setMs, parseMs: t.parseMs, drawnMs: t.drawnMs,
      shown: map.hasLayer(t.line)
    };
  },
  // The replay: on or not, its riders, whether the live riders are hidden,
  // and the time its frames took to draw.
  // liveHidden: the riders' layer draws the replay's riders, not the live ones.
  __replay() {
    const r = replay.replay;
    const list = [];
    const set = r.riders;
    for (let i = 0; set && i < set.count; i++) {
      list.push({ phone: set.phones[i], name: set.names[i], x: set.xs[i], y: set.ys[i] });
    }
    return {
      on: r.on, riders: list, drawn: r.drawn, drawMs: r.drawMs.slice(),
      liveHidden: page.source() !== riders
    };
  },
  // The riders the layer draws now (live or a replay's), as __markers does.
  __shown() {
    const shown = page.source();
    const labels = named();
    const list = [];
    for (let i = 0; i < shown.count; i++) {
      const label = labels.get(i);
      list.push({
        phone: shown.phones[i], name: shown.names[i], x: shown.xs[i], y: shown.ys[i],
        single: shown.gpu[i * STRIDE + 2] !== IN_CLUSTER, label: label ? label.text : null,
        nameShown: Boolean(label && label.visible)
      });
    }
    return list;
  },
  // Selects rider i of the riders shown, as a click on it does.
  __select(i) {
    page.select(i);
  },
  // The listed page functions the window lacks.
  __listedMissing() {
    return PAGE_FUNCTIONS.map((f) => f.name).filter((name) => typeof window[name] !== 'function');
  },
  // The element on top at planar (x, y) among the shop, the badges and the
  // chosen rider, as if each took the pointer.
  __topAt(x, y) {
    const p = map.latLngToContainerPoint([y, x]);
    const box = map.getContainer().getBoundingClientRect();
    const panes = ['office', 'clusters', 'chosen'].map((n) => map.getPane(n));
    const style = document.createElement('style');
    style.textContent = '.leaflet-office-pane *, .chosen-rider { pointer-events: auto !important; }';
    document.head.appendChild(style);
    panes.forEach((pane) => { pane.style.pointerEvents = 'auto'; });
    const el = document.elementFromPoint(box.left + p.x, box.top + p.y);
    panes.forEach((pane) => { pane.style.pointerEvents = ''; });
    map.getPane('chosen').style.pointerEvents = 'none';
    style.remove();
    if (!el) return null;
    if (el.closest('.house-marker')) return 'shop';
    if (el.closest('.rider-cluster')) return 'badge';
    if (el.closest('.chosen-rider')) return 'chosen';
    return el.className || el.tagName;
  },
  // The page's errors as the monitor reads them.
  __errors() {
    return { count: page.errors.count, recent: page.errors.recent.slice() };
  },
  __renderer: renderer,
  // How many pixels of the riders' layer, as the frames so far left it,
  // differ from the same riders drawn anew as a whole (2D canvas only).
  __patchedPixelsOff() {
    const ctx = layer.canvas.getContext('2d');
    const { width, height } = layer.canvas;
    const before = ctx.getImageData(0, 0, width, height).data;
    layer.drawWhole();
    const after = ctx.getImageData(0, 0, width, height).data;
    let off = 0;
    for (let i = 0; i < before.length; i += 4) {
      if (before[i] !== after[i] || before[i + 1] !== after[i + 1] || before[i + 2] !== after[i + 2] ||
        before[i + 3] !== after[i + 3]) off++;
    }
    return off;
  },
  // The colour the riders' layer drew at planar (x, y), moved by (dx, dy)
  // screen pixels: [r, g, b, a].
  __pixel(x, y, dx = 0, dy = 0) {
    layer.draw();
    const canvas = layer.canvas;
    const ratio = window.devicePixelRatio || 1;
    const p = map.latLngToContainerPoint([y, x]);
    const px = Math.round((p.x + dx) * ratio);
    const py = Math.round((p.y + dy) * ratio);
    if (renderer === '2d') return Array.from(canvas.getContext('2d').getImageData(px, py, 1, 1).data);
    const gl = canvas.getContext('webgl');
    const out = new Uint8Array(4);
    gl.readPixels(px, canvas.height - 1 - py, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return Array.from(out);
  }
});
window.__hooksReady = true;
