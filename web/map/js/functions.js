// The functions the monitor calls on the page, each with its arguments in
// the order the monitor gives them. The page puts exactly these on window
// (main.js), and the monitor's own tests read this list to hold its
// statements to it: the list, from the first opening bracket of this file
// to its last closing one, is JSON, and no bracket stands before or after.
// "asked": the monitor asks first whether the page has the function, so an
// older page simply lacks it.
export const PAGE_FUNCTIONS = [
  { "name": "setMarkerHouse", "arguments": ["x", "y", "memberId", "company"] },
  { "name": "setMarkerMan", "arguments": ["x", "y", "phone", "name"] },
  { "name": "setAllMarkerMan", "arguments": ["xs", "ys", "phones", "names"] },
  { "name": "setPointCenter", "arguments": ["x", "y", "unused"] },
  { "name": "loadCenter", "arguments": ["x", "y", "iconSize", "color", "fontSize", "fontWeight",
    "unused1", "unused2", "unused3", "unused4"] },
  { "name": "getPointCenter1", "arguments": [] },
  { "name": "getPointCenter2", "arguments": [] },
  { "name": "setTheme", "arguments": ["theme"], "asked": true },
  { "name": "panBy", "arguments": ["dx", "dy"], "asked": true },
  { "name": "setTrail", "arguments": ["phone", "points"], "asked": true },
  { "name": "clearTrail", "arguments": [], "asked": true },
  { "name": "selectMan", "arguments": ["phone"], "asked": true },
  { "name": "showReplay", "arguments": ["xs", "ys", "phones", "names"], "asked": true },
  { "name": "endReplay", "arguments": [], "asked": true }
];
