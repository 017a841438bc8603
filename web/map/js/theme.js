// The look of the page, set by the monitor: 'night' or 'day'. The night look
// is a class on the body (styles in theme.css) and the colours of looks.js
// for what the page draws itself; anything but 'night' is the day look.

import { lookOf, cssProperties } from './looks.js';

// `redraw()` draws again what the page draws in the look's colours.
export function createTheme(doc, redraw) {
  let name = 'day';
  return {
    look: () => lookOf(name),
    set(theme) {
      name = String(theme) === 'night' ? 'night' : 'day';
      doc.body.classList.toggle('theme-night', name === 'night');
      doc.documentElement.style.colorScheme = name === 'night' ? 'dark' : 'light';
      for (const [property, value] of Object.entries(cssProperties(lookOf(name)))) {
        doc.body.style.setProperty(property, value);
      }
      redraw();
      return name;
    }
  };
}
