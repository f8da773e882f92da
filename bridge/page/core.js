// Callbacks, invoke and file addresses: what page code uses to call native commands.
(function () {
  const bridge = window["@@BRIDGE_OBJECT@@"];
  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: true });

  const callbacks = new Map();

  function freshId() {
    const id = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(id);
    } while (callbacks.has(id[0]));
    return id[0];
  }

  function transformCallback(callback, once) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(`[Quorvane] Couldn't find callback id ${id}. This can happen when the page ` +
                   'was reloaded while a native operation was still running.');
    }
  }

  // Calls made before `ipc` exists wait here, and go out in order once it appears.
  const queue = [];
  let timer = null;

  function send(message) {
    if (queue.length === 0 && typeof bridge.ipc === 'function') {
      bridge.ipc(message);
      return;
    }
    queue.push(message);
    if (timer !== null) return;
    timer = setInterval(() => {
      if (typeof bridge.ipc !== 'function') return;
      clearInterval(timer);
      timer = null;
      while (queue.length > 0) bridge.ipc(queue.shift());
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        callbacks.delete(error);
        resolve(result);
      }, true);
      const error = transformCallback((reason) => {
        callbacks.delete(callback);
        reject(reason);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + "://@@LOOPBACK_HOST@@/" + encodeURIComponent(filePath);
  }

  define(bridge, 'invoke', invoke);
  define(bridge, 'transformCallback', transformCallback);
  define(bridge, 'unregisterCallback', unregisterCallback);
  define(bridge, 'runCallback', runCallback);
  define(bridge, 'callbacks', callbacks);
  define(bridge, 'convertFileSrc', convertFileSrc);
  // What the native side calls to hand a value to a callback, as `a.b.c([id, value])`: a
  // script of one call with one JSON argument, which the engine reads with its JSON parser
  // instead of compiling it anew for every reply. It can do no more than runCallback.
  Object.defineProperty(bridge, "@@CALLBACK_ENTRY@@", {
    value: (entry) => runCallback(entry[0], entry[1]), writable: false, configurable: false, enumerable: false,
  });
})();
