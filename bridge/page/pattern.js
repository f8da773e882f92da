// The page communication pattern. "brownfield": calls go straight to the transport.
(function () {
  Object.defineProperty(window.__QUORVANE_INTERNALS__, 'pattern', {
    value: Object.freeze({ pattern: 'brownfield' }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
