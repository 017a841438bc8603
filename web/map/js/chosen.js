// The chosen rider drawn once more, alone, above the badges and the shop,
// for as long as it is chosen: a rider among many is never lost in a badge
// or behind the shop.

import { drawIcons } from './layer.js';

export function createChosen({ L, map, layerPoint, pane, frames, look, source }) {
  const el = L.DomUtil.create('canvas', 'chosen-rider', pane);
  el.hidden = true;
  let size = 0;
  let at = null;

  function place() {
    const riders = source();
    const i = riders.selected;
    if (i < 0 || i >= riders.count) {
      if (!el.hidden) el.hidden = true;
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const icon = Math.max(1, Math.round(look.iconSize * ratio));
    if (icon !== size) {
      size = icon;
      el.width = icon;
      el.height = icon;
      el.style.width = look.iconSize + 'px';
      el.style.height = look.iconSize + 'px';
      // The second icon of the atlas: the chosen rider's.
      el.getContext('2d').drawImage(drawIcons(icon), icon, 0, icon, icon, 0, 0, icon, icon);
    }
    const p = layerPoint(riders.xs[i], riders.ys[i]);
    const moved = `translate(${Math.round(p.x - look.iconSize / 2)}px, ${Math.round(p.y - look.iconSize / 2)}px)`;
    if (moved !== at) {
      at = moved;
      el.style.transform = moved;
    }
    if (el.hidden) el.hidden = false;
  }

  frames.onFrame(place);
  map.on('zoomend moveend viewreset', place);
  return { place, element: el };
}
