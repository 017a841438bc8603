import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOOKS, over, contrast, parseColour } from '../../js/looks.js';

test('night: every mark a user reads at least 3:1 against the night ground', () => {
  const n = LOOKS.night;
  const ground = over(n.ground, n.ground);
  const marks = {
    trail: over(n.trail, n.ground, n.trailOpacity), stopRing: over(n.stopRing, n.ground),
    gridLabel: over(n.gridLabel, n.ground), scaleLine: over(n.scaleLine, n.ground),
    scaleText: over(n.scaleText, n.ground), cross: over(n.cross, n.ground)
  };
  for (const [name, colour] of Object.entries(marks)) {
    assert.ok(contrast(colour, ground) >= 3, `${name}: ${contrast(colour, ground).toFixed(2)}:1`);
  }
});

test('the day look keeps the colours it always had', () => {
  assert.deepEqual([LOOKS.day.trail, LOOKS.day.trailOpacity, LOOKS.day.stopRing, LOOKS.day.gridLabel, LOOKS.day.cross],
    ['#d6336c', 0.75, '#b23a48', 'rgba(50, 60, 90, 0.75)', 'rgba(0, 0, 0, 0.45)']);
});

test('colours and their contrast', () => {
  assert.deepEqual(parseColour('#ff8000'), [255, 128, 0, 1]);
  assert.deepEqual(parseColour('rgba(1, 2, 3, 0.5)'), [1, 2, 3, 0.5]);
  assert.equal(parseColour('red'), null);
  assert.equal(contrast([0, 0, 0], [255, 255, 255]).toFixed(1), '21.0');
  assert.equal(contrast([10, 20, 30], [10, 20, 30]), 1);
  assert.deepEqual(over('rgba(255, 255, 255, 0.5)', '#000000'), [127.5, 127.5, 127.5]);
});
