// The points of a trail as the monitor sends them: "seconds,x,y|" per
// point, ",length" added where a stop began. Read a character at a time: a
// 12-hour trail is 8,640 entries, and a pattern or a split per entry would
// cost the page more than drawing them. An entry that is not of that form
// is left out.

// A trail breaks where the rider was silent longer than this: the monitor's
// default [monitor] StaleAfterSeconds, past which a rider counts as gone
// quiet. No line is drawn across such a silence.
export const SILENCE_SECONDS = 60;

// { times, segments, stops }: the seconds of every point in order; the
// points as Leaflet [lat, lng] = [y, x] pairs, in runs broken at every
// silence longer than `silence`; the stops as { t, x, y, length }.
export function parseTrail(text, silence = SILENCE_SECONDS) {
  const t = String(text);
  const times = [];
  const segments = [];
  let run = null;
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
          if (run === null || breaksAt(times[times.length - 1], fields[0], silence)) {
            run = [];
            segments.push(run);
          }
          times.push(fields[0]);
          run.push([fields[2], fields[1]]);
          if (field === 4) stops.push({ t: fields[0], x: fields[1], y: fields[2], length: fields[3] });
        }
        field = 0;
        valid = true;
      }
    } else {
      valid = false;
    }
  }
  return { times, segments, stops };
}

// Whether the line breaks between a point at `before` and one at `at`
// (seconds).
export function breaksAt(before, at, silence = SILENCE_SECONDS) {
  return at - before > silence;
}

function two(n) {
  return String(n).padStart(2, '0');
}

// "hh:mm" of seconds since the epoch, in the page's own time zone.
export function clock(seconds) {
  const d = new Date(seconds * 1000);
  return two(d.getHours()) + ':' + two(d.getMinutes());
}

// The tip of a stop dot: when it began and ended, and its minutes.
export function stopTip(stop) {
  return clock(stop.t) + '–' + clock(stop.t + stop.length) + ' 정차 ' + Math.round(stop.length / 60) + '분';
}
