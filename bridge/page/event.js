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
  // What the native side calls to deliver an event, as `a.b.c([{ event, payload }, ids])`:
  // a script of one call with one JSON argument, which the engine reads with its JSON parser.
  // Written any other way, a payload of megabytes is compiled as code, for seconds.
  define(bridge, "@@EVENT_ENTRY@@", (entry) => {
    const deliver = window["@@LISTENERS_FUNCTION@@"];
    if (typeof deliver === 'function') deliver(entry[0], entry[1]);
  });
})();
