// The map view: Leaflet on the simple CRS over the tracking system's planar
// coordinates, its grid, its centre and the user's keys and clicks.
//
// Coordinates are planar integers, one unit a metre, x growing east and y
// growing north. On Leaflet's simple CRS y is the latitude and x the
// longitude; at zoom 0 one unit is one screen pixel.

const L = window.L;

export const DEFAULT_X = 316885;
export const DEFAULT_Y = 550917;
// Four kilometres across a window a thousand pixels wide.
const DEFAULT_ZOOM = -2;
export const MIN_ZOOM = -8;
export const MAX_ZOOM = 3;

export const map = L.map('map', {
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

// Panes from bottom to top: the office under the riders, so that riders
// passing it stay readable, then the riders, the cluster badges and the names.
for (const [name, z] of [['office', 440], ['riders', 450], ['clusters', 460], ['names', 470]]) {
  map.createPane(name).style.zIndex = String(z);
}
map.getPane('riders').style.pointerEvents = 'none';
map.getPane('names').style.pointerEvents = 'none';

// The position of planar (x, y) in the panes' own pixels at the current zoom.
// Leaflet's simple CRS projects (lat, lng) to (lng, -lat) scaled by 2^zoom.
export function layerPoint(x, y) {
  const s = Math.pow(2, map.getZoom());
  const o = map.getPixelOrigin();
  return { x: x * s - o.x, y: -y * s - o.y };
}

// ---- coordinate grid, drawn by the page itself (there are no tiles) ----

const GRID_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000,
  20000, 50000, 100000, 200000, 500000, 1000000];

function gridStep(zoom) {
  const pixelsPerUnit = Math.pow(2, zoom);
  return GRID_STEPS.find((step) => step * pixelsPerUnit >= 100) || GRID_STEPS[GRID_STEPS.length - 1];
}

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

    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgba(70, 80, 110, 0.28)';
    ctx.fillStyle = 'rgba(50, 60, 90, 0.75)';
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
new CoordinateGrid().addTo(map);

// ---- the centre ----

// The centre the monitor set, kept exactly until the user moves the map.
// Leaflet computes its centre from screen pixels once the view has been
// panned (a resize of the window does that too), which at a few metres per
// pixel would hand the monitor back a slightly different centre than it
// gave, and a saved view would creep a little at every save.
let givenCentre = null;

export function centre() {
  const c = givenCentre || map.getCenter();
  return { x: Math.round(c.lng), y: Math.round(c.lat) };
}

export function moveCentre(x, y) {
  givenCentre = L.latLng(y, x);
  map.setView(givenCentre, map.getZoom(), { animate: false });
}

function zoomBy(delta) {
  map.setView(givenCentre || map.getCenter(), map.getZoom() + delta, { animate: false });
}

// The map panel may have changed size (the rider panel was resized).
export function refreshSize() {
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
