// The map page the monitor drives. It knows only the page functions below;
// every value arrives as text and is shown with textContent, never as markup.
//
// Coordinates are the tracking system's planar integers, one unit a metre,
// x growing east and y growing north. On Leaflet's simple CRS y is the
// latitude and x the longitude; at zoom 0 one unit is one screen pixel.
(function () {
  'use strict';

  var DEFAULT_X = 316885;
  var DEFAULT_Y = 550917;
  // Four kilometres across a window a thousand pixels wide.
  var DEFAULT_ZOOM = -2;
  var MIN_ZOOM = -8;
  var MAX_ZOOM = 3;

  // The look of the staff markers until loadCenter gives one.
  var look = { iconSize: 34, color: 'blue', fontSize: 12, fontWeight: 'bold' };

  var map = L.map('map', {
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
    zoomControl: false,
    attributionControl: false
  });
  L.control.scale({ imperial: false, position: 'bottomleft' }).addTo(map);
  L.DomUtil.create('div', 'centre-cross', map.getContainer());

  // ---- coordinate grid, drawn by the page itself (there are no tiles) ----

  var GRID_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000,
    20000, 50000, 100000, 200000, 500000, 1000000];

  function gridStep(zoom) {
    var pixelsPerUnit = Math.pow(2, zoom);
    for (var i = 0; i < GRID_STEPS.length; i++) {
      if (GRID_STEPS[i] * pixelsPerUnit >= 100) return GRID_STEPS[i];
    }
    return GRID_STEPS[GRID_STEPS.length - 1];
  }

  var CoordinateGrid = L.GridLayer.extend({
    options: { tileSize: 512, minZoom: MIN_ZOOM, maxZoom: MAX_ZOOM },

    createTile: function (coords) {
      var tile = L.DomUtil.create('canvas', 'grid-tile');
      var size = this.getTileSize();
      tile.width = size.x;
      tile.height = size.y;
      var ctx = tile.getContext('2d');
      var scale = Math.pow(2, coords.z);
      var nw = map.unproject(coords.scaleBy(size), coords.z);
      var x0 = nw.lng;
      var y0 = nw.lat;
      var x1 = x0 + size.x / scale;
      var y1 = y0 - size.y / scale;
      var step = gridStep(coords.z);

      ctx.lineWidth = 1;
      ctx.strokeStyle = 'rgba(70, 80, 110, 0.28)';
      ctx.fillStyle = 'rgba(50, 60, 90, 0.75)';
      ctx.font = '11px sans-serif';
      var v;
      for (v = Math.ceil(x0 / step) * step; v <= x1; v += step) {
        var px = Math.round((v - x0) * scale) + 0.5;
        ctx.beginPath();
        ctx.moveTo(px, 0);
        ctx.lineTo(px, size.y);
        ctx.stroke();
        ctx.fillText(String(v), px + 3, 12);
      }
      for (v = Math.ceil(y1 / step) * step; v <= y0; v += step) {
        var py = Math.round((y0 - v) * scale) + 0.5;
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

  // ---- values from the monitor ----

  var NUMBER = /^[+-]?\d+(\.\d+)?$/;

  function coordinate(text) {
    var t = String(text).trim();
    return NUMBER.test(t) ? parseFloat(t) : NaN;
  }

  function bothValid(x, y) {
    return !isNaN(x) && !isNaN(y);
  }

  // A list of the form a|b| (every entry followed by the separator).
  function splitList(text) {
    var parts = String(text).split('|');
    if (parts.length && parts[parts.length - 1] === '') parts.pop();
    return parts;
  }

  // The centre the monitor set, kept exactly until the user moves the map.
  // Leaflet computes its centre from screen pixels once the view has been
  // panned (a resize of the window does that too), which at a few metres per
  // pixel would hand the monitor back a slightly different centre than it
  // gave, and a saved view would creep a little at every save.
  var givenCentre = null;

  function centre() {
    var c = givenCentre || map.getCenter();
    return { x: Math.round(c.lng), y: Math.round(c.lat) };
  }

  function moveCentre(x, y) {
    givenCentre = L.latLng(y, x);
    map.setView(givenCentre, map.getZoom(), { animate: false });
  }

  function zoomBy(delta) {
    map.setView(givenCentre || map.getCenter(), map.getZoom() + delta, { animate: false });
  }

  map.on('resize', function () {
    if (givenCentre) map.setView(givenCentre, map.getZoom(), { animate: false });
  });
  // The user's own moves replace the given centre.
  map.on('dragstart dblclick contextmenu', function () {
    givenCentre = null;
  });

  // Zoom buttons that keep the centre exactly, like the keys.
  var ZoomButtons = L.Control.Zoom.extend({
    _zoomIn: function (e) {
      if (!this._disabled && map.getZoom() < map.getMaxZoom()) zoomBy(1);
      if (e) L.DomEvent.stop(e);
    },
    _zoomOut: function (e) {
      if (!this._disabled && map.getZoom() > map.getMinZoom()) zoomBy(-1);
      if (e) L.DomEvent.stop(e);
    }
  });
  new ZoomButtons({ zoomInTitle: '확대', zoomOutTitle: '축소' }).addTo(map);

  // ---- markers ----

  var SVG_NS = 'http://www.w3.org/2000/svg';

  function svg(tag, attributes) {
    var el = document.createElementNS(SVG_NS, tag);
    for (var name in attributes) el.setAttribute(name, String(attributes[name]));
    return el;
  }

  function staffIconElement() {
    var s = svg('svg', { viewBox: '0 0 24 24', 'class': 'staff-icon' });
    s.appendChild(svg('circle', { cx: 12, cy: 12, r: 11, fill: '#1976d2', stroke: '#fff', 'stroke-width': 1.5 }));
    s.appendChild(svg('circle', { cx: 12, cy: 8.6, r: 3.6, fill: '#fff' }));
    s.appendChild(svg('path', { d: 'M5.6 19.2c.9-3.7 3.4-5.6 6.4-5.6s5.5 1.9 6.4 5.6z', fill: '#fff' }));
    return s;
  }

  function houseIconElement() {
    var s = svg('svg', { viewBox: '0 0 32 32', 'class': 'house-icon' });
    s.appendChild(svg('rect', { x: 1, y: 1, width: 30, height: 30, rx: 4, fill: '#c62828', stroke: '#fff', 'stroke-width': 2 }));
    s.appendChild(svg('path', { d: 'M16 6 5 15h3v10h6v-6h4v6h6V15h3z', fill: '#fff' }));
    return s;
  }

  var staff = new Map(); // phone -> entry
  var house = null;

  // Riders at (nearly) the same spot would hide each other: they share a
  // cluster badge with their count, which spreads them out when clicked at
  // the closest zoom. The radius is small, so that riders a few metres apart
  // at street level still show one by one; their names are kept apart by
  // the label pass below.
  var staffLayer = L.markerClusterGroup({
    maxClusterRadius: 20,
    spiderfyOnMaxZoom: true,
    zoomToBoundsOnClick: true,
    showCoverageOnHover: false,
    removeOutsideVisibleBounds: false,
    animate: false
  }).addTo(map);

  // ---- names that do not cover each other ----

  // A name that would cover one placed before it is moved above its badge;
  // if it covers one there too it is hidden until the map moves, so every
  // name shown can be read. Names are placed in a fixed order (by phone), so
  // the same name keeps its place from one pass to the next.
  var LABEL_CELL = 64;
  var labelsQueued = false;

  // Where a name stands below (or above) its badge, from its measured size.
  function labelBox(m, above) {
    var half = look.iconSize / 2;
    var top = above ? m.y - half - 1 - m.h : m.y + half + 1;
    return { x0: m.x - m.w / 2, y0: top, x1: m.x + m.w / 2, y1: top + m.h };
  }

  function overlaps(a, b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  }

  function placeLabels() {
    labelsQueued = false;
    var grid = new Map();
    function cells(box, visit) {
      for (var cx = Math.floor(box.x0 / LABEL_CELL); cx <= Math.floor(box.x1 / LABEL_CELL); cx++) {
        for (var cy = Math.floor(box.y0 / LABEL_CELL); cy <= Math.floor(box.y1 / LABEL_CELL); cy++) {
          if (visit(cx + ',' + cy) === false) return false;
        }
      }
      return true;
    }
    function free(box) {
      return cells(box, function (key) {
        var list = grid.get(key);
        if (!list) return true;
        for (var i = 0; i < list.length; i++) if (overlaps(box, list[i])) return false;
        return true;
      });
    }
    function take(box) {
      cells(box, function (key) {
        var list = grid.get(key);
        if (!list) grid.set(key, list = []);
        list.push(box);
      });
    }
    var shown = [];
    staff.forEach(function (entry) {
      // Only riders drawn one by one have a name on the map.
      if (entry.root.isConnected) shown.push(entry);
    });
    shown.sort(function (a, b) { return a.phone < b.phone ? -1 : a.phone > b.phone ? 1 : 0; });
    // A name's size changes only with its text or the look, so it is
    // measured once after each change and kept: reading it at every pass
    // would lay out the whole page each time. New sizes are all read first
    // and all classes set after, since a read between two writes would lay
    // the page out once per name. The classes only move or hide a name,
    // never change its size.
    var measured = shown.map(function (entry) {
      var size = entry.size || { w: entry.label.offsetWidth, h: entry.label.offsetHeight };
      // A page not laid out (hidden) has no sizes yet: nothing is kept then.
      entry.size = size.w > 0 ? size : null;
      var p = map.latLngToContainerPoint([entry.y, entry.x]);
      return { x: p.x, y: p.y, w: size.w, h: size.h };
    });
    var places = measured.map(function (m) {
      var below = labelBox(m, false);
      if (free(below)) {
        take(below);
        return '';
      }
      var above = labelBox(m, true);
      if (free(above)) {
        take(above);
        return 'label-above';
      }
      return 'label-hidden';
    });
    // Only names whose place changed are touched, so the page restyles
    // those and not every name at every pass.
    shown.forEach(function (entry, i) {
      if (entry.place === places[i]) return;
      entry.place = places[i];
      var list = entry.label.classList;
      list.toggle('label-above', places[i] === 'label-above');
      list.toggle('label-hidden', places[i] === 'label-hidden');
    });
  }

  // A name moves with its rider at once; only where it may stand without
  // covering another is worked out again, and a busy feed asks for that at
  // most a few times a second.
  var LABEL_PAUSE_MS = 250;
  var labelsPlacedAt = -Infinity;

  function placeLabelsNow() {
    labelsPlacedAt = performance.now();
    placeLabels();
  }

  function queueLabels() {
    if (labelsQueued) return;
    labelsQueued = true;
    var wait = labelsPlacedAt + LABEL_PAUSE_MS - performance.now();
    if (wait <= 0)
      requestAnimationFrame(placeLabelsNow);
    else
      setTimeout(function () { requestAnimationFrame(placeLabelsNow); }, wait);
  }

  map.on('zoomend moveend resize', queueLabels);
  staffLayer.on('animationend spiderfied unspiderfied', queueLabels);

  // Position reports can come by the thousand per second while the screen
  // shows a few dozen frames: markers take their latest position once per
  // frame instead of at every report.
  var moved = new Set();
  var frameRequested = false;

  // A frame's moves go through the cluster group together: one by one, each
  // move takes its marker out of its clusters and puts it back, and works out
  // every cluster's bounds and badge twice; together that is done once.
  function drawMoves() {
    frameRequested = false;
    var markers = [];
    moved.forEach(function (entry) { markers.push(entry.marker); });
    staffLayer.removeLayers(markers);
    // The group still listens to the markers it let go of and would put each
    // one back on its own as it moves, the slow way. It is told to let these
    // moves pass, as it does for its own spread markers; addLayers below puts
    // them back either way.
    staffLayer._ignoreMove = true;
    try {
      moved.forEach(function (entry) { entry.marker.setLatLng([entry.y, entry.x]); });
    } finally {
      staffLayer._ignoreMove = false;
    }
    staffLayer.addLayers(markers);
    moved.clear();
    queueLabels();
  }

  function markMoved(entry) {
    moved.add(entry);
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(drawMoves);
    }
  }

  function applyLabelLook(label) {
    label.style.color = look.color;
    label.style.fontSize = look.fontSize + 'pt';
    label.style.fontWeight = look.fontWeight;
  }

  function staffIcon(entry) {
    var s = look.iconSize;
    return L.divIcon({
      className: 'staff-marker',
      html: entry.root,
      iconSize: [s, s],
      iconAnchor: [s / 2, s / 2]
    });
  }

  function placeStaff(x, y, phone, name) {
    var key = String(phone);
    var text = String(name);
    var entry = staff.get(key);
    if (!entry) {
      entry = { phone: key, name: text, x: x, y: y, size: null, place: '' };
      entry.root = document.createElement('div');
      entry.root.appendChild(staffIconElement());
      entry.label = document.createElement('div');
      entry.label.className = 'staff-label';
      entry.label.textContent = text;
      applyLabelLook(entry.label);
      entry.root.appendChild(entry.label);
      entry.marker = L.marker([y, x], { icon: staffIcon(entry), interactive: false, keyboard: false });
      staff.set(key, entry);
      staffLayer.addLayer(entry.marker);
      queueLabels();
      return;
    }
    if (entry.x !== x || entry.y !== y) {
      entry.x = x;
      entry.y = y;
      markMoved(entry);
    }
    if (entry.name !== text) {
      entry.name = text;
      entry.label.textContent = text;
      entry.size = null;
      queueLabels();
    }
  }

  function setMarkerHouse(x, y, memberId, company) {
    var px = coordinate(x);
    var py = coordinate(y);
    if (!bothValid(px, py)) return;
    if (!house) {
      house = {};
      var root = document.createElement('div');
      root.appendChild(houseIconElement());
      var label = document.createElement('div');
      label.className = 'house-label';
      house.nameEl = document.createElement('span');
      house.idEl = document.createElement('span');
      house.idEl.className = 'house-id';
      label.appendChild(house.nameEl);
      label.appendChild(house.idEl);
      root.appendChild(label);
      house.marker = L.marker([py, px], {
        icon: L.divIcon({ className: 'house-marker', html: root, iconSize: [40, 40], iconAnchor: [20, 20] }),
        interactive: false,
        keyboard: false,
        // Staff moving past the office stay readable on top of it.
        zIndexOffset: -1000
      }).addTo(map);
    } else {
      house.marker.setLatLng([py, px]);
    }
    house.x = px;
    house.y = py;
    house.id = String(memberId);
    house.company = String(company);
    house.nameEl.textContent = house.company;
    house.idEl.textContent = house.id;
  }

  function setMarkerMan(x, y, phone, name) {
    var px = coordinate(x);
    var py = coordinate(y);
    if (!bothValid(px, py)) return;
    placeStaff(px, py, phone, name);
  }

  function setAllMarkerMan(xs, ys, phones, names) {
    var xl = splitList(xs);
    var yl = splitList(ys);
    var pl = splitList(phones);
    var nl = splitList(names);
    var count = Math.min(xl.length, yl.length, pl.length, nl.length);
    for (var i = 0; i < count; i++) {
      var px = coordinate(xl[i]);
      var py = coordinate(yl[i]);
      // "0" stands for a staff member without a usable position.
      if (!(px > 0 && py > 0)) continue;
      placeStaff(px, py, pl[i], nl[i]);
    }
  }

  function setPointCenter(x, y) {
    var px = coordinate(x);
    var py = coordinate(y);
    if (bothValid(px, py)) moveCentre(px, py);
  }

  function positiveInteger(text, low, high) {
    var t = String(text).trim();
    if (!/^\d+$/.test(t)) return NaN;
    var v = parseInt(t, 10);
    return v >= low && v <= high ? v : NaN;
  }

  function cssValue(property, text) {
    var t = String(text).trim();
    return t !== '' && window.CSS && CSS.supports(property, t) ? t : null;
  }

  // The monitor gives no meaning to the last four arguments; they are ignored.
  function loadCenter(x, y, iconSize, color, fontSize, fontWeight) {
    var size = positiveInteger(iconSize, 8, 128);
    if (!isNaN(size)) look.iconSize = size;
    var c = cssValue('color', color);
    if (c !== null) look.color = c;
    var f = positiveInteger(fontSize, 4, 72);
    if (!isNaN(f)) look.fontSize = f;
    var w = cssValue('font-weight', fontWeight);
    if (w !== null) look.fontWeight = w;

    staff.forEach(function (entry) {
      applyLabelLook(entry.label);
      entry.size = null;
      entry.marker.setIcon(staffIcon(entry));
    });
    queueLabels();

    // The map panel may have changed size (the staff panel was resized).
    map.invalidateSize({ animate: false, pan: false });
    var px = coordinate(x);
    var py = coordinate(y);
    if (bothValid(px, py)) moveCentre(px, py);
  }

  // ---- the centre, for the user and for the monitor ----

  var info = document.getElementById('centre-info');
  var infoX = document.getElementById('centre-info-x');
  var infoY = document.getElementById('centre-info-y');
  document.getElementById('centre-info-close').addEventListener('click', function () {
    info.hidden = true;
  });

  function getPointCenter1() {
    var c = centre();
    infoX.textContent = String(c.x);
    infoY.textContent = String(c.y);
    info.hidden = false;
  }

  // The monitor reads the first and second input element right after this.
  function getPointCenter2() {
    var c = centre();
    document.getElementById('centre-x').value = String(c.x);
    document.getElementById('centre-y').value = String(c.y);
  }

  // ---- mouse and keys ----

  // Right click: the clicked point becomes the centre.
  map.on('contextmenu', function (e) {
    givenCentre = L.latLng(Math.round(e.latlng.lat), Math.round(e.latlng.lng));
    map.panTo(givenCentre);
  });

  // Up and Down zoom one level per key, without animation: a quick wheel turn
  // arrives as several keys, and an animated zoom would still report the old
  // level to the next one, so two turns would count as one.
  document.addEventListener('keydown', function (e) {
    if (e.key === 'ArrowUp' || e.key === 'Up') {
      zoomBy(1);
      e.preventDefault();
    } else if (e.key === 'ArrowDown' || e.key === 'Down') {
      zoomBy(-1);
      e.preventDefault();
    }
  });

  // Ctrl+wheel would zoom the whole page in the browser.
  document.addEventListener('wheel', function (e) {
    if (e.ctrlKey) e.preventDefault();
  }, { passive: false });

  // ---- the page functions ----

  window.setMarkerHouse = setMarkerHouse;
  window.setMarkerMan = setMarkerMan;
  window.setAllMarkerMan = setAllMarkerMan;
  window.setPointCenter = setPointCenter;
  window.loadCenter = loadCenter;
  window.getPointCenter1 = getPointCenter1;
  window.getPointCenter2 = getPointCenter2;

  // Read-only views of what the page shows, for tests and for looking at the
  // page from a console. They hand out copies, never the page's own objects.
  window.__markers = function () {
    var list = [];
    staff.forEach(function (e) {
      var shown = e.marker.getLatLng();
      list.push({
        phone: e.phone, name: e.name, x: e.x, y: e.y, label: e.label.textContent,
        shownX: shown.lng, shownY: shown.lat,
        // Drawn on its own (not inside a cluster badge), and its name readable there.
        single: e.root.isConnected,
        nameShown: e.root.isConnected && !e.label.classList.contains('label-hidden')
      });
    });
    return list;
  };
  window.__house = function () {
    if (!house) return null;
    return {
      x: house.x, y: house.y, id: house.id, company: house.company,
      label: house.nameEl.textContent, labelId: house.idEl.textContent
    };
  };
  window.__labelBoxes = function () {
    var list = [];
    staff.forEach(function (e) {
      if (!e.root.isConnected || e.label.classList.contains('label-hidden')) return;
      var r = e.label.getBoundingClientRect();
      list.push({ phone: e.phone, x0: r.left, y0: r.top, x1: r.right, y1: r.bottom });
    });
    return list;
  };
  // Places the names at once instead of at the next frame.
  window.__placeLabels = function () {
    placeLabels();
  };
  window.__clusters = function () {
    return document.querySelectorAll('.marker-cluster').length;
  };
  window.__view = function () {
    var c = centre();
    return { x: c.x, y: c.y, zoom: map.getZoom() };
  };
  window.__look = function () {
    return { iconSize: look.iconSize, color: look.color, fontSize: look.fontSize, fontWeight: look.fontWeight };
  };
})();
