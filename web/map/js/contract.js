// The page functions the monitor calls, with their arguments in its order.
// Every value arrives as text; names are shown with textContent, never as
// markup.

import { map, centre, moveCentre, refreshSize } from './view.js';
import { riders, look, place, askFrame } from './riders.js';
import { draw } from './layer.js';
import { scheduleGrouping } from './clusters.js';
import { queueNames } from './names.js';
import { placeHouse } from './office.js';
import { setTrail, clearTrail, extendTrail } from './trail.js';
import { showReplay, endReplay } from './replay.js';
import { select } from './pointer.js';

const NUMBER = /^[+-]?\d+(\.\d+)?$/;

function coordinate(text) {
  const t = String(text).trim();
  return NUMBER.test(t) ? parseFloat(t) : NaN;
}

function bothValid(x, y) {
  return !isNaN(x) && !isNaN(y);
}

// A list of the form a|b| (every entry followed by the separator).
function splitList(text) {
  const parts = String(text).split('|');
  if (parts.length && parts[parts.length - 1] === '') parts.pop();
  return parts;
}

// A change asks for one frame, one grouping and one naming pass, each of
// which takes every change made before it runs.
function changed() {
  askFrame();
  scheduleGrouping();
  queueNames(false);
}

function setMarkerHouse(x, y, memberId, company) {
  const px = coordinate(x);
  const py = coordinate(y);
  if (!bothValid(px, py)) return;
  placeHouse(px, py, String(memberId), String(company));
}

function setMarkerMan(x, y, phone, name) {
  const px = coordinate(x);
  const py = coordinate(y);
  if (!bothValid(px, py)) return;
  if (place(px, py, String(phone), String(name))) changed();
  extendTrail(String(phone), px, py);
}

function setAllMarkerMan(xs, ys, phones, names) {
  const xl = splitList(xs);
  const yl = splitList(ys);
  const pl = splitList(phones);
  const nl = splitList(names);
  const count = Math.min(xl.length, yl.length, pl.length, nl.length);
  let any = false;
  for (let i = 0; i < count; i++) {
    const px = coordinate(xl[i]);
    const py = coordinate(yl[i]);
    // "0" stands for a rider without a usable position.
    if (!(px > 0 && py > 0)) continue;
    any = place(px, py, pl[i], nl[i]) || any;
    extendTrail(pl[i], px, py);
  }
  if (any) changed();
}

function setPointCenter(x, y) {
  const px = coordinate(x);
  const py = coordinate(y);
  if (bothValid(px, py)) moveCentre(px, py);
}

function positiveInteger(text, low, high) {
  const t = String(text).trim();
  if (!/^\d+$/.test(t)) return NaN;
  const v = parseInt(t, 10);
  return v >= low && v <= high ? v : NaN;
}

function cssValue(property, text) {
  const t = String(text).trim();
  return t !== '' && window.CSS && CSS.supports(property, t) ? t : null;
}

// The monitor gives no meaning to the last four arguments; they are ignored.
function loadCenter(x, y, iconSize, color, fontSize, fontWeight) {
  const size = positiveInteger(iconSize, 8, 128);
  if (!isNaN(size)) look.iconSize = size;
  const c = cssValue('color', color);
  if (c !== null) look.color = c;
  const f = positiveInteger(fontSize, 4, 72);
  if (!isNaN(f)) look.fontSize = f;
  const w = cssValue('font-weight', fontWeight);
  if (w !== null) look.fontWeight = w;
  look.version++;
  askFrame();
  queueNames(true);

  refreshSize();
  const px = coordinate(x);
  const py = coordinate(y);
  if (bothValid(px, py)) moveCentre(px, py);
}

// ---- the centre, for the user and for the monitor ----

const info = document.getElementById('centre-info');
const infoX = document.getElementById('centre-info-x');
const infoY = document.getElementById('centre-info-y');
document.getElementById('centre-info-close').addEventListener('click', () => {
  info.hidden = true;
});

function getPointCenter1() {
  const c = centre();
  infoX.textContent = String(c.x);
  infoY.textContent = String(c.y);
  info.hidden = false;
}

// The monitor reads the first and second input element right after this.
function getPointCenter2() {
  const c = centre();
  document.getElementById('centre-x').value = String(c.x);
  document.getElementById('centre-y').value = String(c.y);
}

// Moves the view by screen pixels, for the monitor's arrow keys while the
// map has the focus. Optional for a map page: the monitor calls it only
// where it is defined.
function panBy(dx, dy) {
  const px = positiveOrNegative(dx);
  const py = positiveOrNegative(dy);
  if (bothValid(px, py)) map.panBy([px, py], { animate: false });
}

// Draws the monitor's chosen rider highlighted, as a click on it would; an
// empty phone, or one the page has no marker for, selects nobody. Optional
// for a map page: the monitor asks for it first.
function selectMan(phone) {
  const i = riders.byPhone.get(String(phone).trim());
  select(i === undefined ? -1 : i);
}

function positiveOrNegative(text) {
  const t = String(text).trim();
  if (!/^[+-]?\d{1,5}$/.test(t)) return NaN;
  return parseInt(t, 10);
}

Object.assign(window, {
  setMarkerHouse, setMarkerMan, setAllMarkerMan, setPointCenter, loadCenter, getPointCenter1, getPointCenter2,
  panBy, selectMan,
  setTrail: (phone, points) => setTrail(String(phone), String(points)),
  clearTrail: () => clearTrail(),
  showReplay: (xs, ys, phones, names) => showReplay(xs, ys, phones, names),
  endReplay: () => endReplay()
});

// The first frame, with no riders yet.
draw();
