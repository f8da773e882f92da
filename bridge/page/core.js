// Callbacks, invoke and file addresses: what page code uses to call native commands.
(function () {
  const bridge = window["@@BRIDGE_OBJECT@@"];
  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: true });

  const callbacks = new Map();

  // Ids come from one batch of random values at a time: each call takes two, and asking the
  // engine for four bytes costs as much as asking for a few hundred.
  const ids = new Uint32Array(128);
  let nextId = ids.length;

  function freshId() {
    let id;
    do {
      if (nextId === ids.length) {
        window.crypto.getRandomValues(ids);
        nextId = 0;
      }
      id = ids[nextId++];
    } while (callbacks.has(id));
    return id;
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
    // One answer settles the call and retires both ids, so each entry needs no wrapper of
    // its own: two closures per call instead of four.
    return new Promise((resolve, reject) => {
      const settle = (done) => (value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        done(value);
      };
      // Each id is taken only once the one before it is in the map, so the two never match.
      const callback = freshId();
      callbacks.set(callback, settle(resolve));
      const error = freshId();
      callbacks.set(error, settle(reject));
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

  // Several values at once, in order. A callback that throws stops none of the others; the
  // first error is thrown again at the end, as the script of its own would have thrown it.
  Object.defineProperty(bridge, "@@CALLBACK_BATCH_ENTRY@@", {
    value: (entries) => {
      let failed = false;
      let failure;
      for (let i = 0; i < entries.length; i++) {
        try {
          runCallback(entries[i][0], entries[i][1]);
        } catch (e) {
          if (!failed) {
            failed = true;
            failure = e;
          }
        }
      }
      if (failed) throw failure;
    },
    writable: false, configurable: false, enumerable: false,
  });

  // Raw bytes come as base64 text, a third of the script their byte values would make (and
  // of what the native side holds to send it); the callback gets the same array of values.
  // Taken now, before any script of the page can replace them.
  const decodeBase64 = window.atob.bind(window);
  const charCodeAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  function byteValues(text) {
    const binary = decodeBase64(text);
    const values = [];
    for (let i = 0; i < binary.length; i++) values[i] = charCodeAt(binary, i);
    return values;
  }
  // A reply of megabytes comes in parts, each marked while more follow.
  const partsBefore = new Map();
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const apply = Reflect.apply;
  function bytesEntry(entry) {
    const id = entry[0];
    const before = apply(mapGet, partsBefore, [id]);
    const text = before === undefined ? entry[1] : before + entry[1];
    if (entry[2] === true) {
      apply(mapSet, partsBefore, [id, text]);
      return;
    }
    apply(mapDelete, partsBefore, [id]);
    runCallback(id, byteValues(text));
  }
  Object.defineProperty(bridge, "@@BYTES_CALLBACK_ENTRY@@", {
    value: bytesEntry, writable: false, configurable: false, enumerable: false,
  });
})();
