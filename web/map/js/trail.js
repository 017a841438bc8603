// The trail of one rider: the way the monitor read from its history for the
// last minutes, drawn as one line under the riders, with a dot where the
// rider stopped that tells when on hover. A move of that rider from the
// monitor extends the line at once; the monitor sends the whole trail anew
// only now and then, to drop what left its window.

import { map } from './view.js';

const L = window.L;

map.createPane('trail').style.zIndex = '445';
// One canvas for the line and the dots: thousands of points stay one path.
const renderer = L.canvas({ pane: 'trail', padding: 0.2 });

export const trail = {
  phone: null,
  // Seconds since the epoch of each point, in the order of the line.
  times: [],
  line: null,
  stops: [],
  // How long the last setTrail took to parse and lay out, in ms, and until
  // the frame that drew it (the line's canvas draws at the next frame).
  setMs: 0,
  drawnMs: null
};

const ENTRY = /^(\d+),([+-]?\d+),([+-]?\d+)(?:,(\d+))?$/;

function two(n) {
  return String(n).padStart(2, '0');
}

function clock(seconds) {
  const d = new Date(seconds * 1000);
  return two(d.getHours()) + ':' + two(d.getMinutes());
}

// "seconds,x,y|" per point, ",length" added where a stop began.
function parse(text) {
  const times = [];
  const latlngs = [];
  const stops = [];
  for (const entry of String(text).split('|')) {
    const m = ENTRY.exec(entry);
    if (!m) continue;
    const t = parseInt(m[1], 10);
    const x = parseInt(m[2], 10);
    const y = parseInt(m[3], 10);
    times.push(t);
    latlngs.push([y, x]);
    if (m[4] !== undefined) stops.push({ t, x, y, length: parseInt(m[4], 10) });
  }
  return { times, latlngs, stops };
}

function stopDot(stop) {
  const dot = L.circleMarker([stop.y, stop.x], {
    renderer,
    radius: 5,
    color: '#b23a48',
    weight: 2,
    fillColor: '#ffffff',
    fillOpacity: 1
  });
  // Text only: built as an element, never as markup.
  const tip = document.createElement('span');
  tip.className = 'trail-stop-tip';
  tip.textContent = clock(stop.t) + '–' + clock(stop.t + stop.length) + ' 정차 ' +
    Math.round(stop.length / 60) + '분';
  dot.bindTooltip(tip, { direction: 'top', offset: [0, -4] });
  dot.stop = stop;
  return dot.addTo(map);
}

export function clearTrail() {
  if (trail.line) trail.line.remove();
  for (const dot of trail.stops) dot.remove();
  trail.phone = null;
  trail.times = [];
  trail.line = null;
  trail.stops = [];
}

export function setTrail(phone, points) {
  const started = performance.now();
  clearTrail();
  const { times, latlngs, stops } = parse(points);
  trail.phone = String(phone);
  trail.times = times;
  trail.line = L.polyline(latlngs, {
    renderer,
    color: '#d6336c',
    weight: 3,
    opacity: 0.75,
    interactive: false
  }).addTo(map);
  trail.stops = stops.map(stopDot);
  trail.setMs = performance.now() - started;
  trail.drawnMs = null;
  // Asked after the line's own redraw, so it runs once that has drawn.
  requestAnimationFrame(() => {
    trail.drawnMs = performance.now() - started;
  });
}

// A new position of a rider: the trail of that rider grows by it.
export function extendTrail(phone, x, y) {
  if (trail.line === null || trail.phone !== phone) return;
  const latlngs = trail.line.getLatLngs();
  const last = latlngs[latlngs.length - 1];
  if (last && last.lat === y && last.lng === x) return;
  trail.times.push(Math.floor(Date.now() / 1000));
  trail.line.addLatLng([y, x]);
}
