// What each page function does, by its name in functions.js, and the wiring
// that puts them on window. A call receives its arguments as one object
// keyed by the names the list gives, each turned into text: the list alone
// decides their order. Names are shown with textContent, never as markup.

import { coordinate, bothValid, riderLists, integerIn, pixels, cssValue } from './text.js';

// The page's functions over its parts: `live` (the riders the monitor
// places), `view`, `office`, `trail`, `replay`, `centre` (the fields the
// monitor reads back), `theme`, and `supports` (CSS.supports).
export function pageCalls(parts) {
  const { live, view, office, trail, replay, centre, theme, supports } = parts;
  return {
    setMarkerHouse({ x, y, memberId, company }) {
      const px = coordinate(x);
      const py = coordinate(y);
      if (bothValid(px, py)) office.place(px, py, memberId, company);
    },
    setMarkerMan({ x, y, phone, name }) {
      const px = coordinate(x);
      const py = coordinate(y);
      if (!bothValid(px, py)) return;
      if (live.place(px, py, phone, name)) live.changed();
      trail.extend(phone, px, py);
    },
    setAllMarkerMan({ xs, ys, phones, names }) {
      let any = false;
      for (const r of riderLists(xs, ys, phones, names)) {
        any = live.place(r.x, r.y, r.phone, r.name) || any;
        trail.extend(r.phone, r.x, r.y);
      }
      if (any) live.changed();
    },
    setPointCenter({ x, y }) {
      const px = coordinate(x);
      const py = coordinate(y);
      if (bothValid(px, py)) view.moveCentre(px, py);
    },
    // The monitor gives no meaning to the last four arguments.
    loadCenter({ x, y, iconSize, color, fontSize, fontWeight }) {
      const look = {};
      const size = integerIn(iconSize, 8, 128);
      if (!isNaN(size)) look.iconSize = size;
      const c = cssValue(supports, 'color', color);
      if (c !== null) look.color = c;
      const f = integerIn(fontSize, 4, 72);
      if (!isNaN(f)) look.fontSize = f;
      const w = cssValue(supports, 'font-weight', fontWeight);
      if (w !== null) look.fontWeight = w;
      live.setLook(look);
      view.refreshSize();
      const px = coordinate(x);
      const py = coordinate(y);
      if (bothValid(px, py)) view.moveCentre(px, py);
    },
    // Shown to the user.
    getPointCenter1() {
      centre.show(view.centre());
    },
    // The monitor reads the first and second input element right after this.
    getPointCenter2() {
      centre.write(view.centre());
    },
    setTheme({ theme: name }) {
      theme.set(name);
    },
    // Moves the view by screen pixels, for the monitor's arrow keys while the
    // map has the focus.
    panBy({ dx, dy }) {
      const px = pixels(dx);
      const py = pixels(dy);
      if (bothValid(px, py)) view.panBy(px, py);
    },
    setTrail({ phone, points }) {
      trail.set(phone, points);
    },
    clearTrail() {
      trail.clear();
    },
    // The monitor's chosen rider drawn highlighted, as a click on it would;
    // an empty phone, or one the page has no marker for, selects nobody.
    selectMan({ phone }) {
      live.select(phone.trim());
    },
    showReplay({ xs, ys, phones, names }) {
      replay.show(riderLists(xs, ys, phones, names));
    },
    endReplay() {
      replay.end();
    }
  };
}

// Puts each listed function on target under its name. A call takes the
// listed arguments by position (a missing one is empty text), and what it
// throws is kept in errors rather than lost in the monitor's try/catch.
// A listed function without an implementation is an error of the page
// itself: it throws here, at once. An implementation reads its arguments
// during the call and keeps nothing of the object.
export function wire(target, list, calls, errors) {
  for (const { name, arguments: names } of list) {
    const call = calls[name];
    if (typeof call !== 'function') throw new Error(`the page has no ${name}`);
    // One arguments object per function, filled anew at every call: the
    // riders' moves come by the thousand a second, and the calls never nest.
    const args = {};
    target[name] = function () {
      for (let k = 0; k < names.length; k++) {
        const value = arguments[k];
        args[names[k]] = value === undefined ? '' : String(value);
      }
      try {
        call(args);
      } catch (e) {
        errors.add(`${name}: ${e && e.message ? e.message : String(e)}`);
      }
    };
  }
}
