// Alt+Left and Alt+Right step through the history, as the side buttons do, when no listener
// of the page prevented the key down. The engine's own default for these keys (scrolling)
// takes them, so they never come back to the window: the step is decided here, once the
// page's listeners have all run. Injected at document start, before any script of the page,
// so the functions used are the browser's own.
(function () {
  const back = History.prototype.back;
  const forward = History.prototype.forward;
  const prevented = Object.getOwnPropertyDescriptor(Event.prototype, 'defaultPrevented').get;
  const later = window.setTimeout;
  const pageHistory = window.history;
  window.addEventListener('keydown', (event) => {
    if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey || event.repeat) return;
    const step = event.key === 'ArrowLeft' ? back : event.key === 'ArrowRight' ? forward : null;
    if (step === null) return;
    // After the dispatch, when every listener has had its say.
    later(() => {
      if (!prevented.call(event)) step.call(pageHistory);
    }, 0);
  }, true);
})();
