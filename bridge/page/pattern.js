// The page communication pattern. "brownfield": calls go straight to the transport.
(function () {
  Object.defineProperty(window["@@BRIDGE_OBJECT@@"], 'pattern', {
    value: Object.freeze({ pattern: 'brownfield' }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
