import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_FUNCTIONS } from '../../js/functions.js';
import { pageCalls, wire } from '../../js/contract.js';
import { createErrorLog } from '../../js/errors.js';

// Parts that record what the page functions asked of them.
function recordingParts() {
  const log = [];
  const rec = (name) => (...args) => {
    log.push([name, ...args]);
    return true;
  };
  const parts = {
    live: { place: rec('place'), changed: rec('changed'), setLook: rec('setLook'), select: rec('select') },
    view: { moveCentre: rec('moveCentre'), refreshSize: rec('refreshSize'), panBy: rec('panBy'), centre: () => ({ x: 1, y: 2 }) },
    office: { place: rec('office') },
    trail: { set: rec('setTrail'), clear: rec('clearTrail'), extend: rec('extend') },
    replay: { show: rec('showReplay'), end: rec('endReplay') },
    centre: { show: rec('showCentre'), write: rec('writeCentre') },
    theme: { set: rec('theme') },
    supports: (property, value) => value !== 'bogus'
  };
  return { parts, log };
}

test('every listed function has its implementation and nothing else is put on window', () => {
  const calls = pageCalls(recordingParts().parts);
  assert.deepEqual(Object.keys(calls).sort(), PAGE_FUNCTIONS.map((f) => f.name).sort());
  const target = {};
  wire(target, PAGE_FUNCTIONS, calls, createErrorLog());
  assert.deepEqual(Object.keys(target).sort(), PAGE_FUNCTIONS.map((f) => f.name).sort());
  assert.throws(() => wire({}, [...PAGE_FUNCTIONS, { name: 'missing', arguments: [] }], calls, createErrorLog()),
    /no missing/);
});

test('the list is plain data: unique names, argument names unique within each', () => {
  const names = PAGE_FUNCTIONS.map((f) => f.name);
  assert.equal(new Set(names).size, names.length);
  for (const f of PAGE_FUNCTIONS) {
    assert.equal(new Set(f.arguments).size, f.arguments.length, f.name);
    assert.deepEqual(Object.keys(f).filter((k) => !['name', 'arguments', 'asked'].includes(k)), [], f.name);
  }
});

test('arguments reach the implementation by their listed position, as text', () => {
  const { parts, log } = recordingParts();
  const target = {};
  wire(target, PAGE_FUNCTIONS, pageCalls(parts), createErrorLog());
  target.setMarkerMan('316900', '550950', '010-1', '직원A');
  target.setMarkerHouse(316000, '550000', 'M1', '가게');
  target.setPointCenter(' 316885 ', '550917', '');
  target.panBy('-100', '7');
  target.setTrail('010-1');
  target.selectMan(' 010-1 ');
  assert.deepEqual(log, [
    ['place', 316900, 550950, '010-1', '직원A'], ['changed'], ['extend', '010-1', 316900, 550950],
    ['office', 316000, 550000, 'M1', '가게'],
    ['moveCentre', 316885, 550917],
    ['panBy', -100, 7],
    ['setTrail', '010-1', ''],
    ['select', '010-1']
  ]);
});

test('values that are not what they should be are left out', () => {
  const { parts, log } = recordingParts();
  const target = {};
  wire(target, PAGE_FUNCTIONS, pageCalls(parts), createErrorLog());
  target.setMarkerMan('1e5', '550950', 'p', 'n');
  target.setPointCenter('x', '1', '');
  target.panBy('123456', '0');
  target.loadCenter('316885', '550917', '7', 'bogus', '20', 'bold', '0', '0', '0', '0');
  assert.deepEqual(log, [
    ['setLook', { fontSize: 20, fontWeight: 'bold' }], ['refreshSize'], ['moveCentre', 316885, 550917]
  ]);
  // setAllMarkerMan: "0" is no position, lists up to the shortest one.
  log.length = 0;
  target.setAllMarkerMan('1|0|3|4|', '1|2|3|', 'a|b|c|d|', 'A|B|C|D|');
  assert.deepEqual(log.filter((e) => e[0] === 'place'), [['place', 1, 1, 'a', 'A'], ['place', 3, 3, 'c', 'C']]);
});

test('what a page function throws is counted and kept, the last few only', () => {
  const errors = createErrorLog(3);
  const target = {};
  const calls = pageCalls(recordingParts().parts);
  calls.clearTrail = () => {
    throw new Error('boom');
  };
  wire(target, PAGE_FUNCTIONS, calls, errors);
  for (let k = 0; k < 5; k++) target.clearTrail();
  assert.equal(errors.count, 5);
  assert.deepEqual(errors.recent.map((e) => e.n), [3, 4, 5]);
  assert.equal(errors.recent[2].text, 'clearTrail: boom');
});
