// The office: a red house, larger and square, its company name in a box,
// above the riders and every badge, so that riders waiting at the shop
// never hide it; their names stay above it.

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

// The office in the map's 'office' pane.
export function createOffice(L, map) {
  let house = null;

  function place(x, y, memberId, company) {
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

  // The shop's icon and name in the panes' pixels, for the names to leave
  // free; none before the shop is placed.
  function boxes() {
    if (!house) return [];
    const el = house.marker.getElement();
    if (!el) return [];
    const at = map.latLngToLayerPoint([house.y, house.x]);
    const label = house.nameEl.parentNode;
    const w = Math.max(40, label.offsetWidth);
    return [{ x0: at.x - w / 2, y0: at.y - 20, x1: at.x + w / 2, y1: at.y + 22 + label.offsetHeight }];
  }

  // The shop's centre in the panes' pixels, or null before it is placed.
  function at() {
    return house ? map.latLngToLayerPoint([house.y, house.x]) : null;
  }

  return { place, boxes, at, house: () => house };
}
