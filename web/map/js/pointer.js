// The pointer over the riders: the rider under it is named, a click selects
// a rider (drawn highlighted and named at every count) or clears the
// selection, and a rider chosen from a badge's list is selected too.

import { map } from './view.js';
import { riders, refreshState, askFrame } from './riders.js';
import { riderAt } from './layer.js';
import { queueNames } from './names.js';
import { onChosen } from './clusters.js';

function change(key, i) {
  const before = riders[key];
  if (before === i) return;
  riders[key] = i;
  refreshState(before);
  refreshState(i);
  askFrame();
  queueNames(true);
}

export function select(i) {
  change('selected', i);
}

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
onChosen(select);
