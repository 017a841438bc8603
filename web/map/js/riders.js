// A set of riders in typed arrays indexed by the order they arrived in: the
// live riders the monitor places, or the riders of a replay. A move writes
// one entry in place; every drawing reads these arrays. Live riders are
// never removed: the monitor has no call for it.

// The GPU holds positions as 32-bit floats relative to this origin (the
// default centre), which keeps whole metres exact anywhere within 16,000 km
// of it.
export const ORIGIN_X = 316885;
export const ORIGIN_Y = 550917;

// What the riders' layer does with a rider, kept in the GPU buffer beside
// its position.
export const DRAWN = 0;
export const IN_CLUSTER = 1;
export const SELECTED = 2;

// GPU entry per rider: x and y from the origin, then the state.
export const STRIDE = 3;

export function createRiders() {
  return {
    count: 0,
    capacity: 0,
    // Exact positions as the monitor gave them, for grouping and names.
    xs: new Float64Array(0),
    ys: new Float64Array(0),
    // What the GPU draws: STRIDE floats per rider.
    gpu: new Float32Array(0),
    phones: [],
    names: [],
    byPhone: new Map(),
    // Whether a badge holds the rider, from the last grouping.
    clustered: new Uint8Array(0),
    selected: -1,
    hovered: -1,
    // Bumped when a position changes or a rider is added (grouping looks).
    positionsVersion: 0,
    // Bumped when a name changes (names look).
    namesVersion: 0,
    // The range of GPU entries written since the last upload.
    dirtyLow: Infinity,
    dirtyHigh: -1
  };
}

function grow(riders, need) {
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

function markDirty(riders, i) {
  if (i < riders.dirtyLow) riders.dirtyLow = i;
  if (i > riders.dirtyHigh) riders.dirtyHigh = i;
}

export function stateOf(riders, i) {
  if (i === riders.selected || i === riders.hovered) return SELECTED;
  return riders.clustered[i] ? IN_CLUSTER : DRAWN;
}

export function refreshState(riders, i) {
  if (i < 0 || i >= riders.count) return;
  riders.gpu[i * STRIDE + 2] = stateOf(riders, i);
  markDirty(riders, i);
}

// Sets where the badges hold riders; the first `count` entries of flags.
// True when any rider's drawn state changed: a grouping that puts every
// rider where it was needs no frame.
export function setClustered(riders, flags, count) {
  const n = Math.min(count, riders.count);
  riders.clustered.set(flags.subarray(0, n));
  riders.clustered.fill(0, n, riders.count);
  let changed = false;
  for (let i = 0; i < riders.count; i++) {
    const state = stateOf(riders, i);
    if (riders.gpu[i * STRIDE + 2] === state) continue;
    riders.gpu[i * STRIDE + 2] = state;
    markDirty(riders, i);
    changed = true;
  }
  return changed;
}

// Places a rider, new or known by its phone; true when anything changed.
export function place(riders, x, y, phone, name) {
  let i = riders.byPhone.get(phone);
  if (i === undefined) {
    i = riders.count;
    grow(riders, i + 1);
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
    markDirty(riders, i);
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
    markDirty(riders, i);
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

// The riders of `list` ({ x, y, phone, name }) and no others: the same
// riders in the same order move in place; any other list starts a new set.
export function fill(riders, list) {
  const same = list.length === riders.count && list.every((r, i) => riders.phones[i] === r.phone);
  const into = same ? riders : createRiders();
  for (const r of list) place(into, r.x, r.y, r.phone, r.name);
  return into;
}

// The look of the riders until loadCenter gives one.
export function createLook() {
  return { iconSize: 34, color: 'blue', fontSize: 12, fontWeight: 'bold', version: 0 };
}

// ---- one frame per change ----

// Work done at the next frame once asked for, each piece in the order it
// was registered; asking again before that frame asks nothing more.
export function createFrames(requestFrame) {
  const work = [];
  let asked = false;
  const run = () => {
    asked = false;
    for (const w of work) w();
  };
  return {
    onFrame(w) {
      work.push(w);
    },
    askFrame() {
      if (asked) return;
      asked = true;
      requestFrame(run);
    }
  };
}
