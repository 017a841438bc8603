// Read-only views of what the map page shows, for tests and benchmarks. The
// page never loads this file: a test adds it to a loaded page as a module
// script, and it reaches the page's own modules through their exports. The
// views hand out copies, never the page's own objects.

import { riders, look, STRIDE, ORIGIN_X, ORIGIN_Y, IN_CLUSTER } from '../js/riders.js';
import { grouping, membersOf } from '../js/clusters.js';
import { namedRiders, placeNamesNow } from '../js/names.js';
import * as office from '../js/office.js';
import { map, centre } from '../js/view.js';
import { renderer, draw, drawWhole } from '../js/layer.js';
import { trail } from '../js/trail.js';
import { replay } from '../js/replay.js';

function named() {
  const byRider = new Map();
  for (const n of namedRiders()) byRider.set(n.rider, n);
  return byRider;
}

Object.assign(window, {
  __markers() {
    const names = named();
    const list = [];
    for (let i = 0; i < riders.count; i++) {
      const label = names.get(i);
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
    const h = office.house;
    if (!h) return null;
    return {
      x: h.x, y: h.y, id: h.id, company: h.company,
      label: h.nameEl.textContent, labelId: h.idEl.textContent
    };
  },
  __labelBoxes() {
    return namedRiders().filter((n) => n.visible).map((n) => {
      const r = n.el.getBoundingClientRect();
      return { phone: riders.phones[n.rider], x0: r.left, y0: r.top, x1: r.right, y1: r.bottom };
    });
  },
  // Places the names at once instead of at the next frame.
  __placeLabels() {
    placeNamesNow();
  },
  // The cluster badges shown.
  __clusters() {
    return document.querySelectorAll('.rider-cluster:not([hidden])').length;
  },
  // The last grouping: each cluster's place, count and riders' phones.
  __grouping() {
    const c = grouping.clusters;
    const list = [];
    for (let k = 0; k * 3 < c.length; k++) {
      list.push({ x: c[3 * k], y: c[3 * k + 1], count: c[3 * k + 2], phones: membersOf(k).map((i) => riders.phones[i]) });
    }
    return list;
  },
  // How many riders the last grouping took in.
  __groupedRiders() {
    return grouping.owner.length;
  },
  // How many groupings have come back from the worker.
  __groupings() {
    return grouping.passes;
  },
  // The container point of planar (x, y).
  __point(x, y) {
    const p = map.latLngToContainerPoint([y, x]);
    return { x: p.x, y: p.y };
  },
  __view() {
    const c = centre();
    return { x: c.x, y: c.y, zoom: map.getZoom() };
  },
  __look() {
    return { iconSize: look.iconSize, color: look.color, fontSize: look.fontSize, fontWeight: look.fontWeight };
  },
  // The trail drawn: whose, its points as planar [x, y, seconds], its stops.
  __trail() {
    if (!trail.line) return null;
    const points = trail.line.getLatLngs().map((p, k) => [p.lng, p.lat, trail.times[k]]);
    const stops = trail.stops.map((d) => ({
      x: d.stop.x, y: d.stop.y, t: d.stop.t, length: d.stop.length, tip: d.getTooltip().getContent().textContent
    }));
    return { phone: trail.phone, points, stops, setMs: trail.setMs, parseMs: trail.parseMs, drawnMs: trail.drawnMs, shown: map.hasLayer(trail.line) };
  },
  // The replay: on or not, its riders, whether the live riders are hidden,
  // and the time its frames took to draw.
  __replay() {
    const riders = [];
    for (let i = 0; i < replay.count; i++) {
      riders.push({ phone: replay.phones[i], name: replay.names[i], x: replay.xs[i], y: replay.ys[i] });
    }
    const pane = map.getPane('riders');
    return {
      on: replay.on, riders, drawn: replay.drawn, drawMs: replay.drawMs.slice(),
      liveHidden: getComputedStyle(pane).visibility === 'hidden'
    };
  },
  __renderer: renderer,
  // How many pixels of the riders' layer, as the frames so far left it and
  // brought up to date (a grouping may have come in since the last frame),
  // differ from the same riders drawn anew as a whole (2D canvas only).
  __patchedPixelsOff() {
    draw();
    const canvas = document.querySelector('.riders-layer');
    const ctx = canvas.getContext('2d');
    const before = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    drawWhole();
    const after = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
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
    draw();
    const canvas = document.querySelector('.riders-layer');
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
