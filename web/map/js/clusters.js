// Riders close together on the screen share a badge with their count. The
// grouping (grouping.js) runs in a worker over a spatial index of every
// rider, at most a few times a second and only after a position, the zoom,
// the selection or the set of riders changed; the riders' layer hides the
// riders a badge holds. A click on a badge lists its riders, so that riders
// at one spot stay reachable at every zoom. The selected rider is never in
// a badge: it stays drawn alone while it is selected.

import { setClustered } from './riders.js';

// Riders whose icons would overlap share a badge; riders a few metres apart
// at street level still show one by one.
const RADIUS_PX = 20;
// The least time between two groupings.
const PAUSE_MS = 250;
const BADGE_PX = 40;
// A badge whose centre falls this near the shop's (in both directions) moves
// to the shop's upper right corner: the shop is drawn above every badge,
// and its waiting riders' count stays in sight beside it.
const SHOP_CLEAR_PX = 34;

// Where a badge at p (layer pixels) is drawn, given the shop's centre (or
// null).
export function badgeAt(p, shop) {
  if (shop && Math.abs(p.x - shop.x) < SHOP_CLEAR_PX && Math.abs(p.y - shop.y) < SHOP_CLEAR_PX) {
    return { x: shop.x + SHOP_CLEAR_PX, y: shop.y - SHOP_CLEAR_PX };
  }
  return p;
}

// The riders a grouping's cluster holds, by index.
export function membersOf(owner, cluster) {
  const list = [];
  for (let i = 0; i < owner.length; i++) if (owner[i] === cluster) list.push(i);
  return list;
}

// The badge class for a count.
export function badgeKind(count) {
  return count < 10 ? 'cluster-small' : count < 100 ? 'cluster-medium' : 'cluster-large';
}

// Badges in `pane` for whichever set of riders source() gives now; `panel`
// the elements of the list a click on a badge opens.
function sameValues(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function createClusters({ L, map, layerPoint, pane, frames, source, worker, panel, onGrouped, shop = () => null }) {
  // The last grouping: which cluster holds each rider (-1: none) and each
  // cluster's x, y and count.
  const grouping = { owner: new Int32Array(0), clusters: new Float64Array(0), zoom: null, passes: 0, of: null };

  let busy = false;
  let seq = 0;
  let sentAt = -Infinity;
  const sent = { version: -1, zoom: null, riders: null, alone: -1 };
  let timer = null;

  function wanted() {
    const riders = source();
    return riders !== sent.riders || riders.positionsVersion !== sent.version || map.getZoom() !== sent.zoom ||
      riders.selected !== sent.alone;
  }

  function send() {
    const riders = source();
    busy = true;
    sentAt = performance.now();
    Object.assign(sent, { version: riders.positionsVersion, zoom: map.getZoom(), riders, alone: riders.selected });
    const n = riders.count;
    const xy = new Float64Array(2 * n);
    for (let i = 0; i < n; i++) {
      xy[2 * i] = riders.xs[i];
      xy[2 * i + 1] = riders.ys[i];
    }
    worker.postMessage({ seq: ++seq, n, xy, radius: RADIUS_PX / Math.pow(2, sent.zoom), zoom: sent.zoom, alone: sent.alone },
      [xy.buffer]);
  }

  // Asks for a grouping once the pause since the last one is over; a change
  // while one runs is taken up when it returns.
  function scheduleGrouping() {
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
    const riders = sent.riders;
    // A grouping of a set no longer shown is of no use: the next one comes.
    if (riders === source()) {
      const flags = new Uint8Array(n);
      for (let i = 0; i < n; i++) flags[i] = owner[i] >= 0 ? 1 : 0;
      const sameBadges = grouping.of === riders && sameValues(grouping.clusters, clusters);
      Object.assign(grouping, { owner, clusters, zoom: sent.zoom, of: riders });
      grouping.passes++;
      // The badges are elements of their own; the riders' layer wants a
      // frame only when a rider went into a badge or came out of one, and
      // the names a pass only when that or a badge changed.
      const moved = setClustered(riders, flags, n);
      if (moved) frames.askFrame();
      showBadges();
      if (moved || !sameBadges) onGrouped();
    }
    scheduleGrouping();
  };

  map.on('zoomend', scheduleGrouping);

  // ---- badges ----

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

  // Shows a badge for every cluster in view (and a little around it, so
  // that a drag shows badges before they are needed); the rest of the pool
  // hides.
  function showBadges() {
    const clusters = grouping.of === source() ? grouping.clusters : new Float64Array(0);
    const bounds = map.getPixelBounds().pad(0.5);
    const pixelOrigin = map.getPixelOrigin();
    const shopAt = shop();
    let k = 0;
    for (let c = 0; c * 3 < clusters.length; c++) {
      const p = badgeAt(layerPoint(clusters[3 * c], clusters[3 * c + 1]), shopAt);
      const px = p.x + pixelOrigin.x;
      const py = p.y + pixelOrigin.y;
      if (px < bounds.min.x || px > bounds.max.x || py < bounds.min.y || py > bounds.max.y) continue;
      const el = badgeElement(k++);
      const count = clusters[3 * c + 2];
      el.cluster = c;
      el.centre = p;
      // Only what changed is written: the same badges come back at every
      // grouping, and each write would have the page restyle that badge.
      set(el, 'text', String(count), (v) => { el.count.textContent = v; });
      set(el, 'kind', badgeKind(count), (v) => { el.className = 'rider-cluster ' + v; });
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

  // ---- the list of a badge's riders ----

  panel.close.addEventListener('click', () => {
    panel.root.hidden = true;
  });

  let choose = () => {};

  function listRiders(cluster) {
    if (cluster < 0) return;
    const riders = source();
    const members = membersOf(grouping.owner, cluster);
    members.sort((a, b) => (riders.names[a] < riders.names[b] ? -1 : riders.names[a] > riders.names[b] ? 1 : a - b));
    panel.caption.textContent = `${members.length}명`;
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
    panel.entries.replaceChildren(...items);
    panel.root.hidden = false;
  }

  return {
    grouping,
    scheduleGrouping,
    showBadges,
    // What a click on a listed rider does.
    onChosen(handler) {
      choose = handler;
    },
    members: (cluster) => membersOf(grouping.owner, cluster),
    // The badges shown, as boxes in the panes' pixels, for the names to leave
    // free.
    boxes() {
      const half = BADGE_PX / 2;
      return badges.filter((el) => !el.hidden && el.cluster >= 0)
        .map(({ centre: p }) => ({ x0: p.x - half, y0: p.y - half, x1: p.x + half, y1: p.y + half }));
    },
    // The set of riders changed (a replay began or ended): the badges of the
    // last set go at once, the new set is grouped.
    sourceChanged() {
      showBadges();
      scheduleGrouping();
    }
  };
}
