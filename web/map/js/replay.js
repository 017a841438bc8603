// The replay: the riders where they were at a moment of a day, drawn by the
// same riders' layer, badges and names as the live riders, in their place.
// The live riders go on taking every move the monitor sends meanwhile, so
// when the replay ends they show where they are now, with nothing missed.
// The live trail is hidden meanwhile and comes back after.

import { createRiders, fill } from './riders.js';

// `show(riders)` puts a set of riders on the map in place of the one shown.
export function createReplay({ live, show }) {
  const replay = {
    on: false,
    riders: null,
    // Frames drawn while the replay showed, and the time the riders' layer
    // took for each (the last ones), ms.
    drawn: 0,
    drawMs: []
  };

  return {
    replay,
    // The riders of the replay at one moment ({ x, y, phone, name } each).
    show(list) {
      replay.riders = fill(replay.riders || createRiders(), list);
      replay.on = true;
      show(replay.riders);
    },
    end() {
      if (!replay.on) return;
      replay.on = false;
      replay.riders = null;
      show(live);
    },
    // One frame drawn in `ms`.
    drew(ms) {
      if (!replay.on) return;
      replay.drawn++;
      replay.drawMs.push(ms);
      if (replay.drawMs.length > 2000) replay.drawMs.splice(0, 1000);
    }
  };
}
