// The page listener registry and the function through which the shell delivers events.
(function () {
  const bridge = window["@@BRIDGE_OBJECT@@"];
  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: false });

  // No prototype: event names such as "__proto__" are ordinary keys here.
  const registry = Object.create(null);
  define(window, "@@LISTENERS_OBJECT@@", registry);
  define(window, "@@LISTENERS_FUNCTION@@", function (eventData, ids) {
    const listeners = registry[eventData.event] || {};
    for (const id of ids) {
      const listener = listeners[id];
      // The shell names only listeners of this page load; one the page removed from the
      // registry itself is not called.
      if (!listener) continue;
      // Each listener gets its own object: one that keeps it must not see the next one's id.
      bridge.runCallback(listener.handlerId, Object.assign({}, eventData, { id }));
    }
  });
})();
