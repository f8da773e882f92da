// Marks the page as running inside the shell and creates the bridge object with room for the
// modules' page data.
(function () {
  const hasOwn = (object, name) => Object.prototype.hasOwnProperty.call(object, name);
  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: true });

  if (!hasOwn(window, 'isQuorvane')) define(window, 'isQuorvane', true);
  if (!hasOwn(window, '__QUORVANE_INTERNALS__')) define(window, '__QUORVANE_INTERNALS__', {});
  const bridge = window.__QUORVANE_INTERNALS__;
  if (!hasOwn(bridge, 'plugins')) define(bridge, 'plugins', {});
})();
