// Riders close together on the screen share a badge with their count. The
// grouping runs in a worker over a spatial index of every rider, at most a
// few times a second and only after a position or the zoom changed; the
// riders' layer hides the riders a badge holds. A click on a badge lists
// its riders, so that riders at one spot stay reachable at every zoom.

import { map, layerPoint } from './view.js';
import { riders, setClustered, askFrame } from './riders.js';

const L = window.L;

// Riders whose icons would overlap share a badge; riders a few metres apart
// at street level still show one by one.
const RADIUS_PX = 20;
// The least time between two groupings.
const PAUSE_MS = 250;
const BADGE_PX = 40;

const worker = new Worker(new URL('./cluster-worker.js', import.meta.url));

// The last grouping: which cluster holds each rider (-1: none) and each
// cluster's x, y and count.
export const grouping = { owner: new Int32Array(0), clusters: new Float64Array(0), zoom: null, passes: 0 };

const listeners = [];
// Called after each grouping arrives.
export function onGrouped(listener) {
  listeners.push(listener);
}

let busy = false;
let seq = 0;
let sentAt = -Infinity;
let sentVersion = -1;
let sentZoom = null;
let timer = null;

function wanted() {
  return riders.positionsVersion !== sentVersion || map.getZoom() !== sentZoom;
}

function send() {
  busy = true;
  sentAt = performance.now();
  sentVersion = riders.positionsVersion;
  sentZoom = map.getZoom();
  const n = riders.count;
  const xy = new Float64Array(2 * n);
  for (let i = 0; i < n; i++) {
    xy[2 * i] = riders.xs[i];
    xy[2 * i + 1] = riders.ys[i];
  }
  worker.postMessage({ seq: ++seq, n, xy, radius: RADIUS_PX / Math.pow(2, sentZoom), zoom: sentZoom },
    [xy.buffer]);
}

// Asks for a grouping once the pause since the last one is over; a change
// while one runs is taken up when it returns.
export function scheduleGrouping() {
  if (busy || timer !== null || !wanted()) return;
  const wait = sentAt + PAUSE_MS - performance.now();
  if (wait > 0) {
    timer = setTimeout(() => {
      timer = null;
      scheduleGrouping();
    }, wait);
  } else {
    send();
  }
}

worker.onmessage = (event) => {
  busy = false;
  const { n, owner, clusters } = event.data;
  const flags = new Uint8Array(n);
  for (let i = 0; i < n; i++) flags[i] = owner[i] >= 0 ? 1 : 0;
  grouping.owner = owner;
  grouping.clusters = clusters;
  grouping.zoom = sentZoom;
  grouping.passes++;
  setClustered(flags, n);
  showBadges();
  askFrame();
  for (const listener of listeners) listener();
  scheduleGrouping();
};

map.on('zoomend', scheduleGrouping);

// ---- badges ----

const pane = map.getPane('clusters');
const badges = [];

function badgeElement(k) {
  if (badges[k]) return badges[k];
  const el = L.DomUtil.create('div', 'rider-cluster', pane);
  const count = L.DomUtil.create('span', '', el);
  el.count = count;
  L.DomEvent.disableClickPropagation(el);
  el.addEventListener('click', () => listRiders(el.cluster));
  badges[k] = el;
  return el;
}

function set(el, key, value, write) {
  if (el[key] === value) return;
  el[key] = value;
  write(value);
}

// Shows a badge for every cluster in view (and a little around it, so that
// a drag shows badges before they are needed); the rest of the pool hides.
export function showBadges() {
  const { clusters } = grouping;
  const bounds = map.getPixelBounds().pad(0.5);
  const pixelOrigin = map.getPixelOrigin();
  let k = 0;
  for (let c = 0; c * 3 < clusters.length; c++) {
    const p = layerPoint(clusters[3 * c], clusters[3 * c + 1]);
    const px = p.x + pixelOrigin.x;
    const py = p.y + pixelOrigin.y;
    if (px < bounds.min.x || px > bounds.max.x || py < bounds.min.y || py > bounds.max.y) continue;
    const el = badgeElement(k++);
    const count = clusters[3 * c + 2];
    el.cluster = c;
    // Only what changed is written: the same badges come back at every
    // grouping, and each write would have the page restyle that badge.
    set(el, 'text', String(count), (v) => { el.count.textContent = v; });
    set(el, 'kind', count < 10 ? 'cluster-small' : count < 100 ? 'cluster-medium' : 'cluster-large',
      (v) => { el.className = 'rider-cluster ' + v; });
    set(el, 'at', `translate3d(${Math.round(p.x - BADGE_PX / 2)}px, ${Math.round(p.y - BADGE_PX / 2)}px, 0)`,
      (v) => { el.style.transform = v; });
    if (el.hidden) el.hidden = false;
  }
  for (; k < badges.length; k++) {
    if (!badges[k].hidden) badges[k].hidden = true;
    badges[k].cluster = -1;
  }
}

map.on('moveend zoomend viewreset resize', showBadges);

// The riders a cluster holds, by index.
export function membersOf(cluster) {
  const list = [];
  const { owner } = grouping;
  for (let i = 0; i < owner.length; i++) if (owner[i] === cluster) list.push(i);
  return list;
}

// ---- the list of a badge's riders ----

const panel = document.getElementById('cluster-list');
const caption = document.getElementById('cluster-list-caption');
const entries = document.getElementById('cluster-list-entries');
document.getElementById('cluster-list-close').addEventListener('click', () => {
  panel.hidden = true;
});

let choose = () => {};
// What a click on a listed rider does.
export function onChosen(handler) {
  choose = handler;
}

function listRiders(cluster) {
  if (cluster < 0) return;
  const members = membersOf(cluster);
  members.sort((a, b) => (riders.names[a] < riders.names[b] ? -1 : riders.names[a] > riders.names[b] ? 1 : a - b));
  caption.textContent = `${members.length}명`;
  const items = members.map((i) => {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'cluster-list-name';
    name.textContent = riders.names[i];
    const phone = document.createElement('span');
    phone.className = 'cluster-list-phone';
    phone.textContent = riders.phones[i];
    item.append(name, phone);
    item.addEventListener('click', () => choose(i));
    return item;
  });
  entries.replaceChildren(...items);
  panel.hidden = false;
}
