// Riders close together on the screen share a badge. Greedy, in arrival
// order: a rider not yet taken takes every rider within the radius that is
// not taken either, so each rider is looked at once and the same riders
// group the same way from one pass to the next. Planar coordinates go into
// the spatial index (`Index`, a KDBush) as they are.
//
// n riders, xy their x, y pairs, radius in map units; `alone` a rider kept
// out of every badge (the selected one), -1 for none.
// Out: owner (the cluster of each rider, -1 alone) and clusters (x, y and
// count of each).
export function group(Index, n, xy, radius, alone = -1) {
  const owner = new Int32Array(n).fill(-1);
  const found = [];
  if (n === 0) return { owner, clusters: new Float64Array(0) };
  const index = new Index(n, 64, Float64Array);
  for (let i = 0; i < n; i++) index.add(xy[2 * i], xy[2 * i + 1]);
  index.finish();
  const members = [];
  for (let i = 0; i < n; i++) {
    if (owner[i] !== -1 || i === alone) continue;
    members.length = 0;
    for (const j of index.within(xy[2 * i], xy[2 * i + 1], radius)) {
      if (owner[j] === -1 && j !== alone) members.push(j);
    }
    if (members.length < 2) continue;
    const c = found.length / 3;
    let sx = 0;
    let sy = 0;
    for (const j of members) {
      owner[j] = c;
      sx += xy[2 * j];
      sy += xy[2 * j + 1];
    }
    found.push(sx / members.length, sy / members.length, members.length);
  }
  return { owner, clusters: Float64Array.from(found) };
}
