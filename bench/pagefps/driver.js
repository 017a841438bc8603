// Drives a loaded map page for the page benchmark through its page functions
// and counts its frames with requestAnimationFrame. Injected by
// PageFpsBench.cpp; works on the old page and the new one alike.
(function () {
  'use strict';
  var B = (window.__bench = { done: false, result: null });
  var nativeFrame = window.requestAnimationFrame.bind(window);
  // The page's own frame work, summed until the driver reads it.
  var pageWork = 0;
  window.requestAnimationFrame = function (callback) {
    return nativeFrame(function (t) {
      var s = performance.now();
      try {
        callback(t);
      } finally {
        pageWork += performance.now() - s;
      }
    });
  };

  // Riders spread over a square of `side` metres around the default centre,
  // the same for every page.
  function hash(i, k) {
    var h = (i * 2654435761 + k * 40503) >>> 0;
    h ^= h >>> 15;
    h = Math.imul(h, 2246822519) >>> 0;
    h ^= h >>> 13;
    return h;
  }
  var side = 0;
  function x(i, tick) { return 316885 - side / 2 + (hash(i, 1) % side) + ((tick + i) % 20); }
  function y(i) { return 550917 - side / 2 + (hash(i, 2) % side); }
  function phone(i) { return '010' + String(i).padStart(8, '0'); }

  // Each rider's texts, made once so that the driver's own work stays out
  // of what is measured: a move only turns its new x into text.
  var baseX = [], textY = [], phones = [], names = [];

  B.place = function (n) {
    side = Math.round(Math.sqrt(n / 5000) * 12000);
    var xs = [], ys = [], ps = [], ns = [];
    for (var i = 0; i < n; i++) {
      xs.push(x(i, 0));
      ys.push(y(i));
      ps.push(phone(i));
      ns.push('직원' + i);
      baseX.push(x(i, 0) - (i % 20));
      textY.push(String(y(i)));
    }
    phones = ps;
    names = ns;
    var s = performance.now();
    window.setAllMarkerMan(xs.join('|') + '|', ys.join('|') + '|', ps.join('|') + '|', ns.join('|') + '|');
    return performance.now() - s;
  };

  function quantile(list, q) {
    if (!list.length) return NaN;
    var sorted = list.slice().sort(function (a, b) { return a - b; });
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  }

  // Every rider moves once a second, a sixtieth of them at each frame; an
  // update is one frame's moves and the page's work for them (its page
  // calls and its own frame callbacks). With `drag` the map is dragged by
  // the mouse meanwhile, 4 px a frame.
  B.run = function (n, seconds, drag) {
    B.done = false;
    var perFrame = Math.ceil(n / 60);
    var next = 0;
    var tick = 0;
    var frames = 0;
    var updates = [];
    var gaps = [];
    var callTime = 0;
    var el = document.getElementById('map');
    var r = el.getBoundingClientRect();
    var mx = r.left + r.width / 2;
    var my = r.top + r.height / 2;
    var direction = 1;
    if (drag) {
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: mx, clientY: my, button: 0, buttons: 1 }));
    }
    pageWork = 0;
    var start = performance.now();
    var last = start;
    function frame() {
      var now = performance.now();
      frames++;
      if (frames > 1) {
        gaps.push(now - last);
        updates.push(callTime + pageWork);
      }
      last = now;
      pageWork = 0;
      tick++;
      var s = performance.now();
      for (var k = 0; k < perFrame; k++) {
        var i = next;
        next = (next + 1) % n;
        window.setMarkerMan(String(baseX[i] + ((tick + i) % 20)), textY[i], phones[i], names[i]);
      }
      callTime = performance.now() - s;
      if (drag) {
        if (Math.abs(mx - (r.left + r.width / 2)) > 200) direction = -direction;
        mx += 4 * direction;
        document.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, cancelable: true, clientX: mx, clientY: my, button: 0, buttons: 1 }));
      }
      if (now - start < seconds * 1000) {
        nativeFrame(frame);
        return;
      }
      if (drag) document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, clientX: mx, clientY: my, button: 0 }));
      var elapsed = (now - start) / 1000;
      var work = updates.reduce(function (a, b) { return a + b; }, 0);
      B.result = {
        fps: (frames - 1) / elapsed,
        frameP95: quantile(gaps, 0.95),
        updateMedian: quantile(updates, 0.5),
        updateP95: quantile(updates, 0.95),
        // One second's moves: every rider once.
        workPerSecond: work / elapsed,
        webgl: Boolean(document.createElement('canvas').getContext('webgl')),
        heapKiB: performance.memory ? Math.round(performance.memory.usedJSHeapSize / 1024) : -1
      };
      B.done = true;
    }
    nativeFrame(frame);
  };
})();
