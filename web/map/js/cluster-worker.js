// Groups riders for one zoom level away from the page's main thread, so
// that the map keeps drawing frames while tens of thousands of riders are
// grouped (grouping.js).
//
// In:  { seq, n, xy: Float64Array of x, y pairs, radius in map units, alone }
// Out: { seq, n, owner: Int32Array, clusters: Float64Array }

import KDBush from '../node_modules/kdbush/index.js';
import { group } from './grouping.js';

self.onmessage = (event) => {
  const { seq, n, xy, radius, alone } = event.data;
  const { owner, clusters } = group(KDBush, n, xy, radius, alone);
  self.postMessage({ seq, n, owner, clusters }, [owner.buffer, clusters.buffer]);
};
