// The trail of one rider: the way the monitor read from its history for the
// last minutes, drawn as a line under the riders, broken where the rider
// was silent, with a dot where the rider stopped that tells when on hover.
// A move of that rider from the monitor extends the line at once; the
// monitor sends the whole trail anew only now and then, to drop what left
// its window. A replay hides the trail; it comes back after.

import { parseTrail, breaksAt, stopTip } from './trail-points.js';

// The trail in the map's 'trail' pane, in the colours look() gives now.
export function createTrail({ L, map, look, now = () => Math.floor(Date.now() / 1000) }) {
  // One canvas for the line and the dots: thousands of points stay one path.
  const renderer = L.canvas({ pane: 'trail', padding: 0.2 });
  // Its canvas made now rather than with the first trail, which is then
  // drawn sooner.
  map.addLayer(renderer);

  const trail = {
    phone: null,
    // Seconds since the epoch of each point, in the order of the line.
    times: [],
    line: null,
    stops: [],
    hidden: false,
    // How long the last setTrail took to parse and lay out, in ms, and until
    // the frame that drew it (the line's canvas draws at the next frame).
    setMs: 0,
    parseMs: 0,
    drawnMs: null
  };

  function lineStyle() {
    const l = look();
    return { color: l.trail, opacity: l.trailOpacity };
  }

  function dotStyle() {
    const l = look();
    return { color: l.stopRing, fillColor: l.stopFill };
  }

  function stopDot(stop) {
    const dot = L.circleMarker([stop.y, stop.x], { renderer, radius: 5, weight: 2, fillOpacity: 1, ...dotStyle() });
    // Text only: built as an element, never as markup.
    const tip = document.createElement('span');
    tip.className = 'trail-stop-tip';
    tip.textContent = stopTip(stop);
    dot.bindTooltip(tip, { direction: 'top', offset: [0, -4] });
    dot.stop = stop;
    return dot;
  }

  function showAll(on) {
    const layers = trail.line ? [trail.line, ...trail.stops] : [];
    for (const layer of layers) {
      if (on) layer.addTo(map);
      else layer.remove();
    }
  }

  function clear() {
    showAll(false);
    trail.phone = null;
    trail.times = [];
    trail.line = null;
    trail.stops = [];
  }

  function set(phone, points) {
    const started = performance.now();
    clear();
    const { times, segments, stops } = parseTrail(points);
    trail.parseMs = performance.now() - started;
    trail.phone = String(phone);
    trail.times = times;
    trail.line = L.polyline(segments, { renderer, weight: 3, interactive: false, ...lineStyle() });
    trail.stops = stops.map(stopDot);
    if (!trail.hidden) showAll(true);
    trail.setMs = performance.now() - started;
    trail.drawnMs = null;
    // Asked after the line's own redraw, so it runs once that has drawn.
    requestAnimationFrame(() => {
      trail.drawnMs = performance.now() - started;
    });
  }

  // A new position of a rider: the trail of that rider grows by it, in a new
  // run after a silence.
  function extend(phone, x, y) {
    if (trail.line === null || trail.phone !== phone) return;
    const runs = trail.line.getLatLngs();
    const multi = runs.length > 0 && Array.isArray(runs[0]);
    const last = multi ? runs[runs.length - 1] : runs;
    const end = last[last.length - 1];
    if (end && end.lat === y && end.lng === x) return;
    const at = now();
    const before = trail.times[trail.times.length - 1];
    trail.times.push(at);
    if (end && breaksAt(before, at)) {
      const all = multi ? runs.map((r) => r.slice()) : [runs.slice()];
      all.push([L.latLng(y, x)]);
      trail.line.setLatLngs(all);
    } else if (multi) {
      trail.line.addLatLng([y, x], last);
    } else {
      trail.line.addLatLng([y, x]);
    }
  }

  return {
    trail,
    set,
    clear,
    extend,
    // Hidden while a replay shows; brought back after.
    setHidden(hidden) {
      if (trail.hidden === hidden) return;
      trail.hidden = hidden;
      showAll(!hidden);
    },
    // The look changed.
    restyle() {
      if (trail.line) trail.line.setStyle(lineStyle());
      for (const dot of trail.stops) dot.setStyle(dotStyle());
    },
    // Every point of the line in order, as [x, y].
    points() {
      if (!trail.line) return [];
      const runs = trail.line.getLatLngs();
      const flat = runs.length > 0 && Array.isArray(runs[0]) ? runs.flat() : runs;
      return flat.map((p) => [p.lng, p.lat]);
    },
    runs() {
      if (!trail.line) return 0;
      const runs = trail.line.getLatLngs();
      return runs.length > 0 && Array.isArray(runs[0]) ? runs.length : runs.length > 0 ? 1 : 0;
    }
  };
}
