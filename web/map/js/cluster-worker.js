// Clusters riders for one zoom level away from the page's main thread, so
// that the map keeps drawing frames while tens of thousands of riders are
// grouped. Planar coordinates go into the spatial index as they are.
//
// In:  { seq, n, xy: Float64Array of x, y pairs, radius in map units }
// Out: { seq, n, owner: Int32Array (cluster of each rider, -1 alone),
//        clusters: Float64Array of x, y, count per cluster }

/* global KDBush */
importScripts('../node_modules/kdbush/kdbush.min.js');

function cluster(n, xy, radius) {
  const owner = new Int32Array(n).fill(-1);
  const found = [];
  if (n === 0) return { owner, clusters: new Float64Array(0) };
  const index = new KDBush(n, 64, Float64Array);
  for (let i = 0; i < n; i++) index.add(xy[2 * i], xy[2 * i + 1]);
  index.finish();
  // Greedy, in arrival order: a rider not yet taken takes every rider within
  // the radius that is not taken either, so each rider is looked at once
  // and the same riders group the same way from one pass to the next.
  const members = [];
  for (let i = 0; i < n; i++) {
    if (owner[i] !== -1) continue;
    members.length = 0;
    for (const j of index.within(xy[2 * i], xy[2 * i + 1], radius)) {
      if (owner[j] === -1) members.push(j);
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

self.onmessage = (event) => {
  const { seq, n, xy, radius } = event.data;
  const { owner, clusters } = cluster(n, xy, radius);
  self.postMessage({ seq, n, owner, clusters }, [owner.buffer, clusters.buffer]);
};
