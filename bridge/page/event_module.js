// The event module's page object: releases a listener's handler in the page.
const registry = window.__internal_unstable_listeners_object_id__;
const bridge = window.__QUORVANE_INTERNALS__;

function unregisterListener(event, eventId) {
  const listeners = registry[event];
  if (!listeners) return;
  const listener = listeners[eventId];
  if (!listener) return;
  bridge.unregisterCallback(listener.handlerId);
  delete listeners[eventId];
}

Object.defineProperty(window, '__QUORVANE_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({ unregisterListener }),
  writable: false,
  configurable: false,
  enumerable: false,
});
