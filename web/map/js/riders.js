// The riders the monitor has placed, in typed arrays indexed by the order
// they arrived in. A move writes one entry in place; every drawing reads
// these arrays. Riders are never removed: the monitor has no call for it.

import { DEFAULT_X, DEFAULT_Y } from './view.js';

// The GPU holds positions as 32-bit floats relative to this origin, which
// keeps whole metres exact anywhere within 16,000 km of it.
export const ORIGIN_X = DEFAULT_X;
export const ORIGIN_Y = DEFAULT_Y;

// What the riders' layer does with a rider, kept in the GPU buffer beside
// its position.
export const DRAWN = 0;
export const IN_CLUSTER = 1;
export const SELECTED = 2;

// GPU entry per rider: x and y from the origin, then the state.
export const STRIDE = 3;

export const riders = {
  count: 0,
  capacity: 0,
  // Exact positions as the monitor gave them, for clustering and names.
  xs: new Float64Array(0),
  ys: new Float64Array(0),
  // What the GPU draws: STRIDE floats per rider.
  gpu: new Float32Array(0),
  phones: [],
  names: [],
  byPhone: new Map(),
  // Whether a cluster holds the rider, from the last clustering pass.
  clustered: new Uint8Array(0),
  selected: -1,
  hovered: -1,
  // Bumped when a position changes or a rider is added (clusters look).
  positionsVersion: 0,
  // Bumped when a name changes (names look).
  namesVersion: 0,
  // The range of GPU entries written since the last upload.
  dirtyLow: Infinity,
  dirtyHigh: -1
};

function grow(need) {
  let capacity = Math.max(1024, riders.capacity);
  while (capacity < need) capacity *= 2;
  if (capacity === riders.capacity) return;
  const xs = new Float64Array(capacity);
  const ys = new Float64Array(capacity);
  const gpu = new Float32Array(capacity * STRIDE);
  const clustered = new Uint8Array(capacity);
  xs.set(riders.xs);
  ys.set(riders.ys);
  gpu.set(riders.gpu);
  clustered.set(riders.clustered);
  Object.assign(riders, { xs, ys, gpu, clustered, capacity });
}

function markDirty(i) {
  if (i < riders.dirtyLow) riders.dirtyLow = i;
  if (i > riders.dirtyHigh) riders.dirtyHigh = i;
}

export function stateOf(i) {
  if (i === riders.selected || i === riders.hovered) return SELECTED;
  return riders.clustered[i] ? IN_CLUSTER : DRAWN;
}

export function refreshState(i) {
  if (i < 0 || i >= riders.count) return;
  riders.gpu[i * STRIDE + 2] = stateOf(i);
  markDirty(i);
}

// Sets where the clusters hold riders; the first `count` entries of flags.
export function setClustered(flags, count) {
  const n = Math.min(count, riders.count);
  riders.clustered.set(flags.subarray(0, n));
  riders.clustered.fill(0, n, riders.count);
  for (let i = 0; i < riders.count; i++) riders.gpu[i * STRIDE + 2] = stateOf(i);
  markDirty(0);
  markDirty(riders.count - 1);
}

// ---- one frame per change ----

const frameWork = [];
let frameAsked = false;

function runFrame() {
  frameAsked = false;
  for (const work of frameWork) work();
}

// Work done at every frame that was asked for, in the order registered.
export function onFrame(work) {
  frameWork.push(work);
}

export function askFrame() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(runFrame);
}

// ---- placing riders ----

// Places a rider, new or known by its phone; true when anything changed.
export function place(x, y, phone, name) {
  let i = riders.byPhone.get(phone);
  if (i === undefined) {
    i = riders.count;
    grow(i + 1);
    riders.count = i + 1;
    riders.byPhone.set(phone, i);
    riders.phones.push(phone);
    riders.names.push(name);
    riders.xs[i] = x;
    riders.ys[i] = y;
    const g = i * STRIDE;
    riders.gpu[g] = x - ORIGIN_X;
    riders.gpu[g + 1] = y - ORIGIN_Y;
    riders.gpu[g + 2] = DRAWN;
    markDirty(i);
    riders.positionsVersion++;
    riders.namesVersion++;
    return true;
  }
  let changed = false;
  if (riders.xs[i] !== x || riders.ys[i] !== y) {
    riders.xs[i] = x;
    riders.ys[i] = y;
    const g = i * STRIDE;
    riders.gpu[g] = x - ORIGIN_X;
    riders.gpu[g + 1] = y - ORIGIN_Y;
    markDirty(i);
    riders.positionsVersion++;
    changed = true;
  }
  if (riders.names[i] !== name) {
    riders.names[i] = name;
    riders.namesVersion++;
    changed = true;
  }
  return changed;
}

// ---- the look of the riders ----

// Until loadCenter gives one.
export const look = { iconSize: 34, color: 'blue', fontSize: 12, fontWeight: 'bold', version: 0 };
