// Marks the page as running inside the shell and creates the bridge object with room for the
// modules' page data.
(function () {
  const hasOwn = (object, name) => Object.prototype.hasOwnProperty.call(object, name);
  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: true });

  if (!hasOwn(window, "@@SHELL_FLAG@@")) define(window, "@@SHELL_FLAG@@", true);
  if (!hasOwn(window, "@@BRIDGE_OBJECT@@")) define(window, "@@BRIDGE_OBJECT@@", {});
  const bridge = window["@@BRIDGE_OBJECT@@"];
  if (!hasOwn(bridge, 'plugins')) define(bridge, 'plugins', {});
})();
