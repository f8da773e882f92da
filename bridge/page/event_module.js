// The event module's page object: releases a listener's handler in the page.
const registry = window["@@LISTENERS_OBJECT@@"];
const bridge = window["@@BRIDGE_OBJECT@@"];

function unregisterListener(event, eventId) {
  const listeners = registry[event];
  if (!listeners) return;
  const listener = listeners[eventId];
  if (!listener) return;
  bridge.unregisterCallback(listener.handlerId);
  delete listeners[eventId];
}

Object.defineProperty(window, "@@EVENT_PLUGIN_OBJECT@@", {
  value: Object.freeze({ unregisterListener }),
  writable: false,
  configurable: false,
  enumerable: false,
});
