// The office: a red house, larger and square, its company name in a box,
// under the riders so that riders passing it stay readable.

import { map } from './view.js';

const L = window.L;
const SVG_NS = 'http://www.w3.org/2000/svg';

function svg(tag, attributes) {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, String(value));
  return el;
}

function houseIcon() {
  const s = svg('svg', { viewBox: '0 0 32 32', class: 'house-icon' });
  s.appendChild(svg('rect', { x: 1, y: 1, width: 30, height: 30, rx: 4, fill: '#c62828', stroke: '#fff', 'stroke-width': 2 }));
  s.appendChild(svg('path', { d: 'M16 6 5 15h3v10h6v-6h4v6h6V15h3z', fill: '#fff' }));
  return s;
}

export let house = null;

export function placeHouse(x, y, memberId, company) {
  if (!house) {
    const root = document.createElement('div');
    root.appendChild(houseIcon());
    const label = document.createElement('div');
    label.className = 'house-label';
    const nameEl = document.createElement('span');
    const idEl = document.createElement('span');
    idEl.className = 'house-id';
    label.append(nameEl, idEl);
    root.appendChild(label);
    const marker = L.marker([y, x], {
      icon: L.divIcon({ className: 'house-marker', html: root, iconSize: [40, 40], iconAnchor: [20, 20] }),
      pane: 'office',
      interactive: false,
      keyboard: false
    }).addTo(map);
    house = { marker, nameEl, idEl };
  } else {
    house.marker.setLatLng([y, x]);
  }
  Object.assign(house, { x, y, id: memberId, company });
  house.nameEl.textContent = company;
  house.idEl.textContent = memberId;
}
