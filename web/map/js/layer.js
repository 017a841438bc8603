// The riders' layer: every rider drawn alone is one point of a single WebGL
// draw call, its icon a texture. The GPU buffer is the riders' own typed
// array; a frame uploads only the range written since the last one. Where
// the browser has no WebGL at all the same icons go through a 2D canvas.

import { STRIDE, ORIGIN_X, ORIGIN_Y, IN_CLUSTER, SELECTED } from './riders.js';

const VERTEX_SHADER = `
attribute vec2 a_pos;
attribute float a_state;
uniform vec2 u_origin;
uniform float u_scale;
uniform vec2 u_view;
uniform float u_icon;
varying float v_variant;
void main() {
  if (a_state == 1.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 0.0;
    v_variant = 0.0;
    return;
  }
  vec2 px = u_origin + vec2(a_pos.x, -a_pos.y) * u_scale;
  vec2 clip = px / u_view * 2.0 - 1.0;
  gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
  gl_PointSize = a_state == 2.0 ? u_icon * 1.25 : u_icon;
  v_variant = a_state == 2.0 ? 1.0 : 0.0;
}`;

const FRAGMENT_SHADER = `
precision mediump float;
uniform sampler2D u_icons;
varying float v_variant;
void main() {
  gl_FragColor = texture2D(u_icons, vec2((gl_PointCoord.x + v_variant) * 0.5, gl_PointCoord.y));
  if (gl_FragColor.a < 0.02) discard;
}`;

// The rider icon, and beside it the same icon for the selected rider: a
// round badge with a person.
const PERSON = 'M5.6 19.2c.9-3.7 3.4-5.6 6.4-5.6s5.5 1.9 6.4 5.6z';

export function drawIcons(size) {
  const atlas = document.createElement('canvas');
  atlas.width = size * 2;
  atlas.height = size;
  const ctx = atlas.getContext('2d');
  ['#1976d2', '#ef6c00'].forEach((fill, n) => {
    ctx.save();
    ctx.translate(n * size, 0);
    ctx.scale(size / 24, size / 24);
    ctx.beginPath();
    ctx.arc(12, 12, 11, 0, 2 * Math.PI);
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = '#fff';
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(12, 8.6, 3.6, 0, 2 * Math.PI);
    ctx.fillStyle = '#fff';
    ctx.fill();
    ctx.fill(new Path2D(PERSON));
    ctx.restore();
  });
  return atlas;
}

function compile(gl, type, text) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, text);
  gl.compileShader(shader);
  return shader;
}

function startWebGl(canvas) {
  const gl = canvas.getContext('webgl', { antialias: false, alpha: true, premultipliedAlpha: true });
  if (!gl) return null;
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  const u = (name) => gl.getUniformLocation(program, name);
  const g = {
    gl,
    buffer: gl.createBuffer(),
    texture: gl.createTexture(),
    bufferArray: null,
    iconSize: 0,
    pos: gl.getAttribLocation(program, 'a_pos'),
    state: gl.getAttribLocation(program, 'a_state'),
    origin: u('u_origin'),
    scale: u('u_scale'),
    view: u('u_view'),
    icon: u('u_icon')
  };
  gl.bindBuffer(gl.ARRAY_BUFFER, g.buffer);
  gl.enableVertexAttribArray(g.pos);
  gl.enableVertexAttribArray(g.state);
  gl.uniform1i(u('u_icons'), 0);
  gl.bindTexture(gl.TEXTURE_2D, g.texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  return g;
}

// The riders' layer in `pane` of the map, drawing whichever set of riders
// source() gives now (the live riders, or a replay's).
export function createRidersLayer({ L, map, pane, frames, look, source }) {
  const canvas = L.DomUtil.create('canvas', 'riders-layer', pane);
  const webgl = startWebGl(canvas);
  const flat = webgl ? null : { ctx: canvas.getContext('2d'), image: null, pixels: null, sprites: null, iconSize: 0 };
  // Icon size in device pixels.
  function devicePixels() {
    return Math.max(1, Math.round(look.iconSize * (window.devicePixelRatio || 1)));
  }

  let placedAt = null;

  // Puts the canvas over the visible part of the map and sizes it; the
  // container pixel of the origin and the scale for this view.
  function placeCanvas() {
    const size = map.getSize();
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(size.x * ratio));
    const h = Math.max(1, Math.round(size.y * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = size.x + 'px';
      canvas.style.height = size.y + 'px';
    }
    // Moved only when the view moved: a style written at every frame would
    // have the page restyle at every frame.
    const corner = map.containerPointToLayerPoint([0, 0]);
    if (!placedAt || placedAt.x !== corner.x || placedAt.y !== corner.y) {
      placedAt = corner;
      L.DomUtil.setPosition(canvas, corner);
    }
    const origin = map.latLngToContainerPoint([ORIGIN_Y, ORIGIN_X]);
    return { ratio, w, h, ox: origin.x * ratio, oy: origin.y * ratio, scale: Math.pow(2, map.getZoom()) * ratio };
  }

  function drawWebGl(view) {
    const riders = source();
    const { gl } = webgl;
    const icon = devicePixels();
    if (webgl.iconSize !== icon) {
      webgl.iconSize = icon;
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, drawIcons(icon));
    }
    if (webgl.bufferArray !== riders.gpu) {
      // A grown array: the buffer is made anew at its size.
      webgl.bufferArray = riders.gpu;
      gl.bufferData(gl.ARRAY_BUFFER, riders.gpu, gl.DYNAMIC_DRAW);
    } else if (riders.dirtyHigh >= riders.dirtyLow) {
      gl.bufferSubData(gl.ARRAY_BUFFER, riders.dirtyLow * STRIDE * 4,
        riders.gpu.subarray(riders.dirtyLow * STRIDE, (riders.dirtyHigh + 1) * STRIDE));
    }
    riders.dirtyLow = Infinity;
    riders.dirtyHigh = -1;

    gl.viewport(0, 0, view.w, view.h);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (riders.count === 0) return;
    gl.vertexAttribPointer(webgl.pos, 2, gl.FLOAT, false, STRIDE * 4, 0);
    gl.vertexAttribPointer(webgl.state, 1, gl.FLOAT, false, STRIDE * 4, 8);
    gl.uniform2f(webgl.origin, view.ox, view.oy);
    gl.uniform1f(webgl.scale, view.scale);
    gl.uniform2f(webgl.view, view.w, view.h);
    gl.uniform1f(webgl.icon, icon);
    gl.drawArrays(gl.POINTS, 0, riders.count);
    // The selected and the hovered rider once more, over every other rider.
    for (const i of [riders.hovered, riders.selected]) {
      if (i >= 0 && i < riders.count) gl.drawArrays(gl.POINTS, i, 1);
    }
  }

  // Without WebGL the icons are copied into one pixel buffer, which goes to
  // the canvas in a single call: the browser's own drawImage costs about a
  // tenth of a millisecond per icon in software, a few hundred icons a frame.
  function flatSprites(icon) {
    const ctx = drawIcons(icon).getContext('2d');
    return [0, 1].map((n) => new Uint32Array(ctx.getImageData(n * icon, 0, icon, icon).data.buffer));
  }

  // Draws one icon over the pixels, clipped to the rectangle [cx0, cx1) x
  // [cy0, cy1) of the buffer (w pixels wide). Pixels are RGBA bytes, read as
  // little-endian 32-bit words (alpha in the top byte).
  function blit(pixels, w, cx0, cy0, cx1, cy1, sprite, icon, left, top) {
    const x0 = Math.max(0, cx0 - left);
    const y0 = Math.max(0, cy0 - top);
    const x1 = Math.min(icon, cx1 - left);
    const y1 = Math.min(icon, cy1 - top);
    for (let y = y0; y < y1; y++) {
      const row = (top + y) * w + left;
      const from = y * icon;
      for (let x = x0; x < x1; x++) {
        const s = sprite[from + x];
        const a = s >>> 24;
        if (a === 0) continue;
        const d = pixels[row + x];
        if (a === 255 || d === 0) {
          pixels[row + x] = s;
          continue;
        }
        // An icon's soft edge over another icon.
        const k = 255 - a;
        const r = ((s & 0xff) * a + (d & 0xff) * k) / 255;
        const g = (((s >>> 8) & 0xff) * a + ((d >>> 8) & 0xff) * k) / 255;
        const b = (((s >>> 16) & 0xff) * a + ((d >>> 16) & 0xff) * k) / 255;
        const o = a + ((d >>> 24) * k) / 255;
        pixels[row + x] = ((o << 24) | (b << 16) | (g << 8) | r) >>> 0;
      }
    }
  }

  // Where each rider was last drawn on the flat canvas (its top-left pixel
  // and state), so that a frame for a few moves redraws only their old and
  // new places: clearing and sending the whole canvas at every move costs
  // the browser's compositor a frame of the whole map each time.
  const NOT_DRAWN = -1;
  // Past this many changed places a frame redraws everything.
  const MAX_PATCHES = 24;
  const drawn = { x: new Int32Array(0), y: new Int32Array(0), state: new Int8Array(0), count: 0, riders: null, key: null };

  function growDrawn(count) {
    if (drawn.x.length >= count) return;
    const capacity = Math.max(1024, 2 * drawn.x.length, count);
    const x = new Int32Array(capacity);
    const y = new Int32Array(capacity);
    const state = new Int8Array(capacity).fill(NOT_DRAWN);
    x.set(drawn.x);
    y.set(drawn.y);
    state.set(drawn.state);
    Object.assign(drawn, { x, y, state });
  }

  // Where rider i goes for this view: its top-left pixel and its state, or
  // NOT_DRAWN when it is in a badge or out of view.
  function placeOf(riders, view, half, i, out) {
    const g = riders.gpu;
    const state = g[i * STRIDE + 2];
    out.x = Math.round(view.ox + g[i * STRIDE] * view.scale) - half;
    out.y = Math.round(view.oy - g[i * STRIDE + 1] * view.scale) - half;
    const off = out.x < -2 * half || out.y < -2 * half || out.x > view.w || out.y > view.h;
    out.state = state === IN_CLUSTER || off ? NOT_DRAWN : state;
  }

  // Draws the riders that touch the rectangle [x0, x1) x [y0, y1) into it,
  // over cleared pixels, in the order a whole redraw draws them (the
  // selected rider last, on top), so that a patch looks as the whole would.
  function fill(view, icon, x0, y0, x1, y1) {
    const { pixels } = flat;
    const w = view.w;
    for (let y = y0; y < y1; y++) pixels.fill(0, y * w + x0, y * w + x1);
    let selected = -1;
    for (let i = 0; i < drawn.count; i++) {
      const state = drawn.state[i];
      if (state === NOT_DRAWN) continue;
      const left = drawn.x[i];
      const top = drawn.y[i];
      if (left >= x1 || top >= y1 || left + icon <= x0 || top + icon <= y0) continue;
      if (state === SELECTED) selected = i;
      else blit(pixels, w, x0, y0, x1, y1, flat.sprites[0], icon, left, top);
    }
    if (selected >= 0) blit(pixels, w, x0, y0, x1, y1, flat.sprites[1], icon, drawn.x[selected], drawn.y[selected]);
  }

  function drawFlat(view) {
    const riders = source();
    const icon = devicePixels();
    if (flat.iconSize !== icon) {
      flat.iconSize = icon;
      flat.sprites = flatSprites(icon);
    }
    let whole = false;
    if (!flat.image || flat.image.width !== view.w || flat.image.height !== view.h) {
      flat.image = flat.ctx.createImageData(view.w, view.h);
      flat.pixels = new Uint32Array(flat.image.data.buffer);
      whole = true;
    }
    // A new view or icon size moves every rider; the other set of riders
    // (live or a replay's) shares no places with the one drawn.
    const key = view.w + ',' + view.h + ',' + view.ox + ',' + view.oy + ',' + view.scale + ',' + icon;
    if (key !== drawn.key || riders !== drawn.riders) {
      drawn.key = key;
      drawn.riders = riders;
      whole = true;
    }
    riders.dirtyLow = Infinity;
    riders.dirtyHigh = -1;
    growDrawn(Math.max(riders.count, drawn.count));
    const half = Math.round(icon / 2);
    const at = { x: 0, y: 0, state: NOT_DRAWN };
    // The places that changed: the old and the new box of each rider whose
    // place or look did, and the old box of each rider no longer there.
    const patches = [];
    const last = Math.max(riders.count, drawn.count);
    for (let i = 0; i < last; i++) {
      if (i < riders.count) placeOf(riders, view, half, i, at);
      else at.state = NOT_DRAWN;
      const was = drawn.state[i];
      if (at.state === was && (was === NOT_DRAWN || (at.x === drawn.x[i] && at.y === drawn.y[i]))) continue;
      if (!whole) {
        if (was !== NOT_DRAWN) patches.push(drawn.x[i], drawn.y[i]);
        if (at.state !== NOT_DRAWN) patches.push(at.x, at.y);
        if (patches.length > 2 * MAX_PATCHES) whole = true;
      }
      drawn.x[i] = at.x;
      drawn.y[i] = at.y;
      drawn.state[i] = at.state;
    }
    drawn.count = riders.count;
    if (whole) {
      fill(view, icon, 0, 0, view.w, view.h);
      flat.ctx.putImageData(flat.image, 0, 0);
      return;
    }
    for (let k = 0; k < patches.length; k += 2) {
      const x0 = Math.max(0, patches[k]);
      const y0 = Math.max(0, patches[k + 1]);
      const x1 = Math.min(view.w, patches[k] + icon);
      const y1 = Math.min(view.h, patches[k + 1] + icon);
      if (x0 >= x1 || y0 >= y1) continue;
      fill(view, icon, x0, y0, x1, y1);
      flat.ctx.putImageData(flat.image, 0, 0, x0, y0, x1 - x0, y1 - y0);
    }
  }

  // Draws the riders now, for this view.
  const stats = { drawMs: 0 };
  function draw() {
    const started = performance.now();
    const view = placeCanvas();
    if (webgl) drawWebGl(view);
    else drawFlat(view);
    stats.drawMs = performance.now() - started;
  }

  // Draws every rider anew, as after a change of view: what frames that
  // drew only the changed places must have left.
  function drawWhole() {
    drawn.key = null;
    draw();
  }

  frames.onFrame(draw);
  map.on('move zoom viewreset resize', frames.askFrame);

  // The rider drawn alone under a container point, nearest first; -1 for none.
  function riderAt(point) {
    const riders = source();
    const s = Math.pow(2, map.getZoom());
    const origin = map.latLngToContainerPoint([ORIGIN_Y, ORIGIN_X]);
    const reach = (look.iconSize / 2) * (look.iconSize / 2);
    const g = riders.gpu;
    let best = -1;
    let bestDistance = reach;
    for (let i = 0; i < riders.count; i++) {
      if (g[i * STRIDE + 2] === IN_CLUSTER) continue;
      const dx = origin.x + g[i * STRIDE] * s - point.x;
      const dy = origin.y - g[i * STRIDE + 1] * s - point.y;
      const d = dx * dx + dy * dy;
      if (d <= bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  }

  // Which way the riders are drawn, for whoever looks at the page.
  return { renderer: webgl ? 'webgl' : '2d', draw, drawWhole, riderAt, canvas, stats };
}
