// Groups riders for one zoom level away from the page's main thread, so
// that the map keeps drawing frames while tens of thousands of riders are
// grouped (grouping.js).
//
// In:  { seq, n, xy: Float64Array of x, y pairs, radius in map units, alone }
// Out: { seq, n, owner: Int32Array, clusters: Float64Array }

// The spatial index's built file, the one a server publishes of it; run as a
// module it puts KDBush on the worker's global object.
import '../node_modules/kdbush/kdbush.min.js';
import { group } from './grouping.js';

self.onmessage = (event) => {
  const { seq, n, xy, radius, alone } = event.data;
  const { owner, clusters } = group(self.KDBush, n, xy, radius, alone);
  self.postMessage({ seq, n, owner, clusters }, [owner.buffer, clusters.buffer]);
};
