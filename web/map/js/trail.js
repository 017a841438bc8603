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
// Its canvas made now rather than with the first trail, which is then
// drawn sooner.
map.addLayer(renderer);

export const trail = {
  phone: null,
  // Seconds since the epoch of each point, in the order of the line.
  times: [],
  line: null,
  stops: [],
  // How long the last setTrail took to parse and lay out, in ms, and until
  // the frame that drew it (the line's canvas draws at the next frame).
  setMs: 0,
  parseMs: 0,
  drawnMs: null
};

function two(n) {
  return String(n).padStart(2, '0');
}

function clock(seconds) {
  const d = new Date(seconds * 1000);
  return two(d.getHours()) + ':' + two(d.getMinutes());
}

// "seconds,x,y|" per point, ",length" added where a stop began. Read a
// character at a time: a 12-hour trail is 8,640 entries, and a pattern or a
// split per entry would cost the page more than drawing them.
function parse(text) {
  const t = String(text);
  const times = [];
  const latlngs = [];
  const stops = [];
  const fields = [0, 0, 0, 0];
  let field = 0;
  let value = 0;
  let sign = 1;
  let digits = 0;
  let valid = true;
  for (let k = 0; k <= t.length; k++) {
    const c = k < t.length ? t.charCodeAt(k) : 124; // an entry ends at '|' and at the end
    if (c >= 48 && c <= 57) {
      value = value * 10 + (c - 48);
      digits++;
    } else if (c === 45 && digits === 0 && sign === 1) {
      sign = -1;
    } else if (c === 44 || c === 124) {
      if (digits === 0 || field > 3) valid = false;
      else fields[field] = sign * value;
      field++;
      value = 0;
      sign = 1;
      digits = 0;
      if (c === 124) {
        if (valid && (field === 3 || field === 4)) {
          times.push(fields[0]);
          latlngs.push([fields[2], fields[1]]);
          if (field === 4) stops.push({ t: fields[0], x: fields[1], y: fields[2], length: fields[3] });
        }
        field = 0;
        valid = true;
      }
    } else {
      valid = false;
    }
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
  trail.parseMs = performance.now() - started;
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
