// The pointer over the riders: the rider under it is named, a click selects
// a rider (drawn highlighted, alone and named at every count) or clears the
// selection, and a rider chosen from a badge's list is selected too.

import { refreshState } from './riders.js';

export function createPointer({ map, source, riderAt, frames, names, clusters }) {
  function change(key, i, riders = source()) {
    const before = riders[key];
    if (before === i) return;
    riders[key] = i;
    refreshState(riders, before);
    refreshState(riders, i);
    if (riders !== source()) return; // drawn once its set shows again
    frames.askFrame();
    names.queueNames(true);
    // The selected rider leaves its badge, and goes back when unselected.
    if (key === 'selected') clusters.scheduleGrouping();
  }

  // Selects rider i of `riders` (those shown unless given); -1 for none.
  const select = (i, riders) => change('selected', i, riders);

  let pointer = null;
  let looking = false;

  map.on('mousemove', (e) => {
    pointer = e.containerPoint;
    if (looking) return;
    // One look per frame, however often the pointer moves.
    looking = true;
    requestAnimationFrame(() => {
      looking = false;
      if (pointer) change('hovered', riderAt(pointer));
    });
  });
  map.on('mouseout', () => {
    pointer = null;
    change('hovered', -1);
  });
  map.on('click', (e) => select(riderAt(e.containerPoint)));
  clusters.onChosen(select);
  return { select };
}
