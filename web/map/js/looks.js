// The colours of what the page draws itself, in the day look and the night
// look. In the night look every mark a user reads (the trail, the stop
// dots, the grid's labels, the scale, the centre cross) keeps at least 3:1
// against the night ground; the day look is the page's first one.
// Colours are #rrggbb; `alpha` where the mark is see-through.

export const LOOKS = {
  day: {
    ground: '#f4f3ee',
    trail: '#d6336c', trailOpacity: 0.75,
    stopRing: '#b23a48', stopFill: '#ffffff',
    gridLine: 'rgba(70, 80, 110, 0.28)', gridLabel: 'rgba(50, 60, 90, 0.75)',
    scaleLine: '#777777', scaleText: '#333333', scaleGround: 'rgba(255, 255, 255, 0.5)', scaleShadow: '1px 1px #fff',
    cross: 'rgba(0, 0, 0, 0.45)'
  },
  night: {
    ground: '#15191e',
    trail: '#ff6fa0', trailOpacity: 1,
    stopRing: '#ff8f9c', stopFill: '#15191e',
    gridLine: 'rgba(150, 165, 190, 0.22)', gridLabel: '#8e9aab',
    scaleLine: '#aab4c0', scaleText: '#e6e6e6', scaleGround: 'rgba(21, 25, 30, 0.6)', scaleShadow: 'none',
    cross: '#c8ced6'
  }
};

export function lookOf(theme) {
  return theme === 'night' ? LOOKS.night : LOOKS.day;
}

// [r, g, b, a] of "#rrggbb" or "rgba(r, g, b, a)"; null for anything else.
export function parseColour(text) {
  const t = String(text).trim();
  let m = /^#([0-9a-f]{6})$/i.exec(t);
  if (m) {
    const v = parseInt(m[1], 16);
    return [(v >> 16) & 255, (v >> 8) & 255, v & 255, 1];
  }
  m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  return null;
}

// The colour seen where `colour`, with its own alpha times `opacity`, lies
// over the opaque `ground`.
export function over(colour, ground, opacity = 1) {
  const c = parseColour(colour);
  const g = parseColour(ground);
  const a = c[3] * opacity;
  return [0, 1, 2].map((k) => c[k] * a + g[k] * (1 - a));
}

function luminance(rgb) {
  const [r, g, b] = rgb.map((v) => {
    const s = v / 255;
    return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The contrast ratio of two opaque colours given as [r, g, b], 1 to 21.
export function contrast(a, b) {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// The look's colours that CSS draws (the scale, the centre cross), as the
// custom properties theme.css reads.
export function cssProperties(look) {
  return {
    '--scale-line': look.scaleLine,
    '--scale-text': look.scaleText,
    '--scale-ground': look.scaleGround,
    '--scale-shadow': look.scaleShadow,
    '--centre-cross': look.cross
  };
}
