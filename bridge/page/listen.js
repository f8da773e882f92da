// Called by the shell, with JSON arguments, when it has recorded a page listener: stores
// { target, handlerId } in the page listener registry under the event name and listener id.
(function (event, id, target, handlerId) {
  const registry = window["@@LISTENERS_OBJECT@@"];
  if (!Object.prototype.hasOwnProperty.call(registry, event)) registry[event] = Object.create(null);
  registry[event][id] = { target, handlerId };
})
