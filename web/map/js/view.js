// The map view: Leaflet on the simple CRS over the tracking system's planar
// coordinates, its grid, its centre and the user's keys and clicks.
//
// Coordinates are planar integers, one unit a metre, x growing east and y
// growing north. On Leaflet's simple CRS y is the latitude and x the
// longitude; at zoom 0 one unit is one screen pixel.

import { ORIGIN_X, ORIGIN_Y } from './riders.js';

export const DEFAULT_X = ORIGIN_X;
export const DEFAULT_Y = ORIGIN_Y;
// Four kilometres across a window a thousand pixels wide.
const DEFAULT_ZOOM = -2;
export const MIN_ZOOM = -8;
export const MAX_ZOOM = 3;

const GRID_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000,
  20000, 50000, 100000, 200000, 500000, 1000000];

// The grid's step in map units at a zoom: the least that leaves 100 pixels
// between two lines.
export function gridStep(zoom) {
  const pixelsPerUnit = Math.pow(2, zoom);
  return GRID_STEPS.find((step) => step * pixelsPerUnit >= 100) || GRID_STEPS[GRID_STEPS.length - 1];
}

// The map in `element`, its grid drawn in the colours look() gives now.
export function createView(L, element, look) {
  const map = L.map(element, {
    crs: L.CRS.Simple,
    center: [DEFAULT_Y, DEFAULT_X],
    zoom: DEFAULT_ZOOM,
    minZoom: MIN_ZOOM,
    maxZoom: MAX_ZOOM,
    // The monitor turns wheel turns into Up and Down keys; zooming on the
    // wheel as well would zoom twice.
    scrollWheelZoom: false,
    // Up and Down zoom (below); Leaflet's own keys would pan with them.
    keyboard: false,
    doubleClickZoom: true,
    boxZoom: false,
    touchZoom: false,
    // The riders' layer is redrawn for each view; a zoom animated by scaling
    // the panes would stretch the last drawing in between.
    zoomAnimation: false,
    zoomControl: false,
    attributionControl: false
  });
  L.control.scale({ imperial: false, position: 'bottomleft' }).addTo(map);
  L.DomUtil.create('div', 'centre-cross', map.getContainer());

  // Panes from bottom to top: the trail, the riders drawn alone, the badges
  // over them, the shop (above every badge, so that riders waiting there
  // never hide it), the chosen rider (above all of these while chosen) and
  // the names.
  for (const [name, z] of [['trail', 430], ['riders', 440], ['clusters', 450], ['office', 460], ['chosen', 465],
    ['names', 470]]) {
    map.createPane(name).style.zIndex = String(z);
  }
  map.getPane('riders').style.pointerEvents = 'none';
  map.getPane('chosen').style.pointerEvents = 'none';
  map.getPane('names').style.pointerEvents = 'none';

  // The position of planar (x, y) in the panes' own pixels at the current zoom.
  // Leaflet's simple CRS projects (lat, lng) to (lng, -lat) scaled by 2^zoom.
  function layerPoint(x, y) {
    const s = Math.pow(2, map.getZoom());
    const o = map.getPixelOrigin();
    return { x: x * s - o.x, y: -y * s - o.y };
  }

  // ---- coordinate grid, drawn by the page itself (there are no tiles) ----

  const CoordinateGrid = L.GridLayer.extend({
    options: { tileSize: 512, minZoom: MIN_ZOOM, maxZoom: MAX_ZOOM },

    createTile(coords) {
      const tile = L.DomUtil.create('canvas', 'grid-tile');
      const size = this.getTileSize();
      tile.width = size.x;
      tile.height = size.y;
      const ctx = tile.getContext('2d');
      const scale = Math.pow(2, coords.z);
      const nw = map.unproject(coords.scaleBy(size), coords.z);
      const x0 = nw.lng;
      const y0 = nw.lat;
      const x1 = x0 + size.x / scale;
      const y1 = y0 - size.y / scale;
      const step = gridStep(coords.z);

      const colours = look();
      ctx.lineWidth = 1;
      ctx.strokeStyle = colours.gridLine;
      ctx.fillStyle = colours.gridLabel;
      ctx.font = '11px sans-serif';
      for (let v = Math.ceil(x0 / step) * step; v <= x1; v += step) {
        const px = Math.round((v - x0) * scale) + 0.5;
        ctx.beginPath();
        ctx.moveTo(px, 0);
        ctx.lineTo(px, size.y);
        ctx.stroke();
        ctx.fillText(String(v), px + 3, 12);
      }
      for (let v = Math.ceil(y1 / step) * step; v <= y0; v += step) {
        const py = Math.round((y0 - v) * scale) + 0.5;
        ctx.beginPath();
        ctx.moveTo(0, py);
        ctx.lineTo(size.x, py);
        ctx.stroke();
        ctx.fillText(String(v), 3, py - 3);
      }
      return tile;
    }
  });
  const grid = new CoordinateGrid().addTo(map);

  // ---- the centre ----

  // The centre the monitor set, kept exactly until the user moves the map.
  // Leaflet computes its centre from screen pixels once the view has been
  // panned (a resize of the window does that too), which at a few metres per
  // pixel would hand the monitor back a slightly different centre than it
  // gave, and a saved view would creep a little at every save.
  let givenCentre = null;

  function centre() {
    const c = givenCentre || map.getCenter();
    return { x: Math.round(c.lng), y: Math.round(c.lat) };
  }

  function moveCentre(x, y) {
    givenCentre = L.latLng(y, x);
    map.setView(givenCentre, map.getZoom(), { animate: false });
  }

  function zoomBy(delta) {
    map.setView(givenCentre || map.getCenter(), map.getZoom() + delta, { animate: false });
  }

  // The map panel may have changed size (the rider panel was resized).
  function refreshSize() {
    map.invalidateSize({ animate: false, pan: false });
  }

  map.on('resize', () => {
    if (givenCentre) map.setView(givenCentre, map.getZoom(), { animate: false });
  });
  // The user's own moves replace the given centre.
  map.on('dragstart dblclick contextmenu', () => {
    givenCentre = null;
  });

  // Zoom buttons that keep the centre exactly, like the keys.
  const ZoomButtons = L.Control.Zoom.extend({
    _zoomIn(e) {
      if (!this._disabled && map.getZoom() < map.getMaxZoom()) zoomBy(1);
      if (e) L.DomEvent.stop(e);
    },
    _zoomOut(e) {
      if (!this._disabled && map.getZoom() > map.getMinZoom()) zoomBy(-1);
      if (e) L.DomEvent.stop(e);
    }
  });
  new ZoomButtons({ zoomInTitle: '확대', zoomOutTitle: '축소' }).addTo(map);

  // ---- mouse and keys ----

  // Right click: the clicked point becomes the centre.
  map.on('contextmenu', (e) => {
    givenCentre = L.latLng(Math.round(e.latlng.lat), Math.round(e.latlng.lng));
    map.panTo(givenCentre);
  });

  // Up and Down zoom one level per key, without animation: a quick wheel turn
  // arrives as several keys, and an animated zoom would still report the old
  // level to the next one, so two turns would count as one.
  document.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowUp' || e.key === 'Up') {
      zoomBy(1);
      e.preventDefault();
    } else if (e.key === 'ArrowDown' || e.key === 'Down') {
      zoomBy(-1);
      e.preventDefault();
    }
  });

  // Ctrl+wheel would zoom the whole page in the browser.
  document.addEventListener('wheel', (e) => {
    if (e.ctrlKey) e.preventDefault();
  }, { passive: false });

  return {
    map,
    layerPoint,
    centre,
    moveCentre,
    refreshSize,
    panBy(dx, dy) {
      map.panBy([dx, dy], { animate: false });
    },
    // The look changed: the grid again in its colours.
    redrawGrid() {
      grid.redraw();
    }
  };
}
