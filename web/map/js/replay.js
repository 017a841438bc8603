// The replay: the riders where they were at a moment of a day, drawn on a
// canvas of their own while the live riders are hidden. The live riders go
// on taking every move the monitor sends meanwhile, so when the replay ends
// they show where they are now, with nothing missed.

import { map } from './view.js';
import { askFrame } from './riders.js';

const container = map.getContainer();
const canvas = document.createElement('canvas');
canvas.className = 'replay-layer';
canvas.hidden = true;
container.appendChild(canvas);
const ctx = canvas.getContext('2d', { alpha: true });

export const replay = {
  on: false,
  xs: new Float64Array(0),
  ys: new Float64Array(0),
  phones: [],
  names: [],
  count: 0,
  // The time each frame of the replay took to draw, ms (the last ones).
  drawMs: [],
  drawn: 0
};

// A list of the form a|b| (every entry followed by the separator).
function splitList(text) {
  const parts = String(text).split('|');
  if (parts.length && parts[parts.length - 1] === '') parts.pop();
  return parts;
}

let frameAsked = false;

function draw() {
  frameAsked = false;
  if (!replay.on) return;
  const started = performance.now();
  const size = map.getSize();
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(size.x * ratio) || canvas.height !== Math.round(size.y * ratio)) {
    canvas.width = Math.round(size.x * ratio);
    canvas.height = Math.round(size.y * ratio);
    canvas.style.width = size.x + 'px';
    canvas.style.height = size.y + 'px';
  }
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, size.x, size.y);
  // Map positions by the view's own arithmetic, once per frame.
  const scale = Math.pow(2, map.getZoom());
  const zero = map.latLngToContainerPoint([0, 0]);
  const offX = zero.x;
  const offY = zero.y;
  const n = replay.count;
  const named = n <= 300;
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#5a2d00';
  ctx.fillStyle = '#f08c00';
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const px = replay.xs[i] * scale + offX;
    const py = -replay.ys[i] * scale + offY;
    if (px < -20 || py < -20 || px > size.x + 20 || py > size.y + 20) continue;
    ctx.moveTo(px + 6, py);
    ctx.arc(px, py, 6, 0, 2 * Math.PI);
  }
  ctx.fill();
  ctx.stroke();
  if (named) {
    ctx.font = 'bold 12px sans-serif';
    ctx.fillStyle = '#5a2d00';
    for (let i = 0; i < n; i++) {
      const px = replay.xs[i] * scale + offX;
      const py = -replay.ys[i] * scale + offY;
      if (px < -200 || py < -20 || px > size.x + 20 || py > size.y + 20) continue;
      ctx.fillText(replay.names[i], px + 9, py + 4);
    }
  }
  replay.drawn++;
  replay.drawMs.push(performance.now() - started);
  if (replay.drawMs.length > 2000) replay.drawMs.splice(0, 1000);
}

function askDraw() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(draw);
}

map.on('move zoom resize', () => {
  if (replay.on) askDraw();
});

// The riders of the replay at one moment, in the lists of setAllMarkerMan.
export function showReplay(xs, ys, phones, names) {
  const xl = splitList(xs);
  const yl = splitList(ys);
  const pl = splitList(phones);
  const nl = splitList(names);
  const count = Math.min(xl.length, yl.length, pl.length, nl.length);
  if (replay.xs.length < count) {
    replay.xs = new Float64Array(count);
    replay.ys = new Float64Array(count);
  }
  let k = 0;
  for (let i = 0; i < count; i++) {
    const x = parseFloat(xl[i]);
    const y = parseFloat(yl[i]);
    if (!(x > 0 && y > 0)) continue;
    replay.xs[k] = x;
    replay.ys[k] = y;
    replay.phones[k] = pl[i];
    replay.names[k] = nl[i];
    k++;
  }
  replay.count = k;
  replay.phones.length = k;
  replay.names.length = k;
  if (!replay.on) {
    replay.on = true;
    container.classList.add('replaying');
    canvas.hidden = false;
  }
  askDraw();
}

export function endReplay() {
  if (!replay.on) return;
  replay.on = false;
  replay.count = 0;
  container.classList.remove('replaying');
  canvas.hidden = true;
  // The live riders as they are now.
  askFrame();
}
