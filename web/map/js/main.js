// The page: builds its parts once and puts the page functions the monitor
// calls on window. Every other module only exports what it is made of.

import { PAGE_FUNCTIONS } from './functions.js';
import { pageCalls, wire } from './contract.js';
import { createErrorLog, watchErrors } from './errors.js';
import { createRiders, createLook, createFrames, place } from './riders.js';
import { createView } from './view.js';
import { createRidersLayer } from './layer.js';
import { createClusters } from './clusters.js';
import { createNames } from './names.js';
import { createOffice } from './office.js';
import { createTrail } from './trail.js';
import { createReplay } from './replay.js';
import { createPointer } from './pointer.js';
import { createChosen } from './chosen.js';
import { createTheme } from './theme.js';

function startPage(win, doc) {
  const L = win.L;
  const errors = createErrorLog();
  watchErrors(win, errors);
  // Read by the monitor now and then: how many errors, and the last few.
  win.pageErrors = errors;

  // What the look's colours draw is drawn again when the look changes.
  const redrawn = [];
  const theme = createTheme(doc, () => redrawn.forEach((redraw) => redraw()));
  const look = createLook();
  const frames = createFrames((run) => win.requestAnimationFrame(run));
  const view = createView(L, doc.getElementById('map'), () => theme.look());
  const { map, layerPoint } = view;

  // The riders shown: the live ones, or a replay's in their place.
  const live = createRiders();
  let shown = live;
  const source = () => shown;

  const office = createOffice(L, map);
  const layer = createRidersLayer({ L, map, pane: map.getPane('riders'), frames, look, source });
  // Names leave the shop and the badges free; `clusters` comes next.
  let clusters = null;
  const names = createNames({
    L, map, layerPoint, pane: map.getPane('names'), frames, look, source,
    reserved: () => office.boxes().concat(clusters.boxes())
  });
  clusters = createClusters({
    L, map, layerPoint, pane: map.getPane('clusters'), frames, source,
    worker: new win.Worker(new URL('./cluster-worker.js', import.meta.url), { type: 'module' }),
    panel: {
      root: doc.getElementById('cluster-list'),
      caption: doc.getElementById('cluster-list-caption'),
      entries: doc.getElementById('cluster-list-entries'),
      close: doc.getElementById('cluster-list-close')
    },
    onGrouped: () => names.queueNames(false),
    shop: office.at
  });
  createChosen({ L, map, layerPoint, pane: map.getPane('chosen'), frames, look, source });
  const trail = createTrail({ L, map, look: () => theme.look() });
  redrawn.push(view.redrawGrid, trail.restyle);
  const pointer = createPointer({ map, source, riderAt: layer.riderAt, frames, names, clusters });

  // A change asks for one frame, one grouping and one naming pass, each of
  // which takes every change made before it runs.
  const changed = () => {
    frames.askFrame();
    clusters.scheduleGrouping();
    names.queueNames(false);
  };

  const container = map.getContainer();
  const replay = createReplay({
    live,
    show(riders) {
      if (shown !== riders) {
        shown = riders;
        const replaying = riders !== live;
        container.classList.toggle('replaying', replaying);
        trail.setHidden(replaying);
        doc.getElementById('cluster-list').hidden = true;
        clusters.sourceChanged();
      }
      changed();
    }
  });
  // A replay's frames, as long as each took the riders' layer.
  frames.onFrame(() => replay.drew(layer.stats.drawMs));

  // ---- the centre, for the user and for the monitor ----
  const info = doc.getElementById('centre-info');
  doc.getElementById('centre-info-close').addEventListener('click', () => {
    info.hidden = true;
  });
  const centre = {
    show(c) {
      doc.getElementById('centre-info-x').textContent = String(c.x);
      doc.getElementById('centre-info-y').textContent = String(c.y);
      info.hidden = false;
    },
    write(c) {
      doc.getElementById('centre-x').value = String(c.x);
      doc.getElementById('centre-y').value = String(c.y);
    }
  };

  const calls = pageCalls({
    live: {
      place: (x, y, phone, name) => place(live, x, y, phone, name),
      // A move while a replay shows is kept and drawn once it ends.
      changed: () => {
        if (shown === live) changed();
      },
      select(phone) {
        const i = live.byPhone.get(phone);
        pointer.select(i === undefined ? -1 : i, live);
      },
      setLook(values) {
        Object.assign(look, values);
        look.version++;
        frames.askFrame();
        names.queueNames(true);
      }
    },
    view,
    office: {
      // A badge at the shop moves beside it.
      place(...values) {
        office.place(...values);
        clusters.showBadges();
      }
    },
    trail,
    replay,
    centre,
    theme,
    supports: (property, value) => Boolean(win.CSS && win.CSS.supports(property, value))
  });
  wire(win, PAGE_FUNCTIONS, calls, errors);
  theme.set('day');
  // The first frame, with no riders yet.
  layer.draw();
  return { map, view, live, source, select: pointer.select, look, layer, names, clusters, office, trail, replay, theme, errors };
}

// The page's parts, for the test views (test/hooks.js) to look at.
export const page = startPage(window, document);
