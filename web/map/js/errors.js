// The page's errors, counted and the last few kept, for the monitor to read
// now and then (window.pageErrors) and write to its log once each.

export const KEPT_ERRORS = 20;

// count: every error since the page loaded; recent: the last `keep`, each
// with its number (1 for the first) and its text.
export function createErrorLog(keep = KEPT_ERRORS) {
  const log = {
    count: 0,
    recent: [],
    add(text) {
      log.count++;
      log.recent.push({ n: log.count, text: String(text).slice(0, 500) });
      if (log.recent.length > keep) log.recent.splice(0, log.recent.length - keep);
    }
  };
  return log;
}

// Errors nobody caught, in the page's scripts and its promises.
export function watchErrors(win, log) {
  win.addEventListener('error', (e) => {
    const where = e.filename ? ` (${String(e.filename).split('/').pop()}:${e.lineno})` : '';
    log.add((e.message || 'error') + where);
  });
  win.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    log.add('unhandled rejection: ' + (r && r.message ? r.message : String(r)));
  });
}
