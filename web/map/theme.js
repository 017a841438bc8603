// The look of the page, set by the monitor: 'night' or 'day'. The night look
// is a class on the body (styles in theme.css), so the map's own script needs
// to know nothing of it; anything but 'night' is the day look.
(function () {
  'use strict';
  function setTheme(theme) {
    var night = String(theme) === 'night';
    document.body.classList.toggle('theme-night', night);
    document.documentElement.style.colorScheme = night ? 'dark' : 'light';
    return night ? 'night' : 'day';
  }
  window.setTheme = setTheme;
})();
