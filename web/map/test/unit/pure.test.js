import { test } from 'node:test';
import assert from 'node:assert/strict';
import KDBush from '../../node_modules/kdbush/index.js';
import { coordinate, splitList, riderLists, integerIn, pixels } from '../../js/text.js';
import { parseTrail } from '../../js/trail-points.js';
import { group } from '../../js/grouping.js';
import { placeNames, nameBox } from '../../js/placement.js';
import { chooseNamed } from '../../js/names.js';
import { badgeAt, badgeKind } from '../../js/clusters.js';
import { createRiders, place, fill, setClustered, STRIDE, IN_CLUSTER, SELECTED } from '../../js/riders.js';

test('texts of the monitor', () => {
  const cases = [
    [coordinate(' 316885 '), 316885], [coordinate('-1.5'), -1.5], [coordinate('1e3'), NaN], [coordinate(''), NaN],
    [coordinate('0x10'), NaN], [integerIn('12', 8, 128), 12], [integerIn('7', 8, 128), NaN], [integerIn('-9', 0, 9), NaN],
    [pixels('-100'), -100], [pixels('+5'), 5], [pixels('100000'), NaN], [pixels('1.5'), NaN]
  ];
  for (const [got, want] of cases) assert.ok(Object.is(got, want), `${got} != ${want}`);
  assert.deepEqual(splitList('a|b|'), ['a', 'b']);
  assert.deepEqual(splitList('a||'), ['a', '']);
  assert.deepEqual(splitList(''), []);
  assert.deepEqual(riderLists('5|x|0|', '6|7|8|', 'p|q|r|', 'A|B|C|'), [{ x: 5, y: 6, phone: 'p', name: 'A' }]);
});

test('a trail: points, stops, broken entries left out, broken at every silence', () => {
  const t0 = 1700000000;
  const text = `${t0},316885,550917|${t0 + 30},316900,550950,240|garbage|${t0 + 31},1,2,3,4|` +
    `${t0 + 60},316910,550960|${t0 + 60 + 61},317000,551000|${t0 + 200},-5,7|`;
  const { times, segments, stops } = parseTrail(text, 60);
  assert.deepEqual(times, [t0, t0 + 30, t0 + 60, t0 + 121, t0 + 200]);
  // 61 s after the third point: a new run; 79 s later: another.
  assert.deepEqual(segments, [
    [[550917, 316885], [550950, 316900], [550960, 316910]], [[551000, 317000]], [[7, -5]]
  ]);
  assert.deepEqual(stops, [{ t: t0 + 30, x: 316900, y: 550950, length: 240 }]);
  // A silence of exactly the limit keeps the line whole; an empty text has none.
  assert.equal(parseTrail(`${t0},1,1|${t0 + 60},2,2|`, 60).segments.length, 1);
  assert.deepEqual(parseTrail(''), { times: [], segments: [], stops: [] });
});

test('grouping: riders within the radius share a badge, the selected rider stays alone', () => {
  // Three riders together, one a little apart, one far away.
  const xy = Float64Array.from([0, 0, 5, 0, 0, 5, 30, 0, 1000, 1000]);
  const { owner, clusters } = group(KDBush, 5, xy, 10);
  assert.deepEqual(Array.from(owner), [0, 0, 0, -1, -1]);
  assert.deepEqual(Array.from(clusters), [5 / 3, 5 / 3, 3]);
  const alone = group(KDBush, 5, xy, 10, 0);
  assert.deepEqual(Array.from(alone.owner), [-1, 0, 0, -1, -1]);
  assert.deepEqual(Array.from(alone.clusters), [2.5, 2.5, 2]);
  // Two riders and one of them selected: no badge of one.
  assert.deepEqual(Array.from(group(KDBush, 2, Float64Array.from([0, 0, 1, 1]), 10, 1).owner), [-1, -1]);
  assert.equal(group(KDBush, 0, new Float64Array(0), 10).clusters.length, 0);
});

test('badges: a badge at the shop moves to its corner, one elsewhere stays; its kind by count', () => {
  const shop = { x: 100, y: 100 };
  assert.deepEqual(badgeAt({ x: 110, y: 95 }, shop), { x: 134, y: 66 });
  assert.deepEqual(badgeAt({ x: 134, y: 100 }, shop), { x: 134, y: 100 });
  assert.deepEqual(badgeAt({ x: 110, y: 95 }, null), { x: 110, y: 95 });
  assert.deepEqual([2, 9, 10, 99, 100].map(badgeKind),
    ['cluster-small', 'cluster-small', 'cluster-medium', 'cluster-medium', 'cluster-large']);
});

test('names: below, else above, else hidden; never over the shop', () => {
  const icon = 20;
  const size = { w: 40, h: 10 };
  const at = (x, y) => ({ x, y, ...size });
  // Two riders at one spot: the second name goes above; a third is hidden.
  assert.deepEqual(placeNames([at(100, 100), at(100, 100), at(100, 100), at(300, 100)], icon),
    ['below', 'above', 'hidden', 'below']);
  // The shop's box takes the place below: the name goes above.
  const shop = nameBox({ x: 100, y: 100 }, size, false, icon);
  assert.deepEqual(placeNames([at(100, 100)], icon, [shop]), ['above']);
  // The selected rider's name (placed first) shows over the shop all the same.
  const wide = { x0: 0, y0: 0, x1: 200, y1: 200 };
  assert.deepEqual(placeNames([at(100, 100), at(100, 150)], icon, [wide], 1), ['below', 'hidden']);
});

test('the named riders: selected and hovered first, then by phone; past the limit only those two', () => {
  const riders = createRiders();
  for (const [k, phone] of ['c', 'a', 'd', 'b'].entries()) place(riders, k, k, phone, phone.toUpperCase());
  riders.selected = 2;
  riders.hovered = 3;
  assert.deepEqual(chooseNamed(riders, () => true), [2, 3, 1, 0]);
  assert.deepEqual(chooseNamed(riders, (i) => i !== 3), [2, 1, 0]);
  assert.deepEqual(chooseNamed(riders, () => true, 2), [2, 3]);
});

test('riders: a move writes in place and marks what the GPU must take; a replay set replaces', () => {
  const riders = createRiders();
  assert.equal(place(riders, 316885, 550917, 'p1', 'A'), true);
  assert.equal(place(riders, 316890, 550917, 'p2', 'B'), true);
  riders.dirtyLow = Infinity;
  riders.dirtyHigh = -1;
  assert.equal(place(riders, 316885, 550917, 'p1', 'A'), false);
  assert.equal(place(riders, 316886, 550917, 'p1', 'A'), true);
  assert.deepEqual([riders.dirtyLow, riders.dirtyHigh], [0, 0]);
  assert.equal(riders.gpu[0], 1);
  riders.selected = 1;
  riders.dirtyLow = Infinity;
  riders.dirtyHigh = -1;
  assert.equal(setClustered(riders, Uint8Array.from([1, 1]), 2), true);
  assert.deepEqual([riders.gpu[2], riders.gpu[STRIDE + 2]], [IN_CLUSTER, SELECTED]);
  assert.deepEqual([riders.dirtyLow, riders.dirtyHigh], [0, 1], 'the riders whose state changed');
  // The same grouping again changes nothing drawn: no frame is wanted.
  assert.equal(setClustered(riders, Uint8Array.from([1, 1]), 2), false);

  const list = [{ x: 1, y: 2, phone: 'p1', name: 'A' }];
  const first = fill(createRiders(), list);
  assert.equal(fill(first, [{ x: 3, y: 4, phone: 'p1', name: 'A' }]), first, 'same riders: moved in place');
  const other = fill(first, [{ x: 3, y: 4, phone: 'p9', name: 'Z' }]);
  assert.notEqual(other, first);
  assert.deepEqual([other.count, other.phones[0]], [1, 'p9']);
});
