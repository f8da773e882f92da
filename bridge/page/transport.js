// Sends calls to the native side: over the ipc custom scheme while it works in this page, then
// over the script message handler. The invoke key lives only in this function's scope.
(function () {
  const INVOKE_KEY = "@@INVOKE_KEY@@";
  const CHANNEL_FETCH = "@@CHANNEL_FETCH@@";
  const ENDPOINT = "@@SCHEME@@://@@LOOPBACK_HOST@@/";
  const CALLBACK_HEADER = "@@CALLBACK_HEADER@@";
  const ERROR_HEADER = "@@ERROR_HEADER@@";
  const INVOKE_KEY_HEADER = "@@INVOKE_KEY_HEADER@@";
  const RESPONSE_HEADER = "@@RESPONSE_HEADER@@";
  const INVOKE_KEY_FIELD = "@@INVOKE_KEY_FIELD@@";
  const TO_WIRE = "@@TO_WIRE@@";
  const MESSAGE_HANDLER = "@@MESSAGE_HANDLER@@";

  const define = (object, name, value) =>
    Object.defineProperty(object, name, { value, writable: false, configurable: false, enumerable: true });
  const bridge = window["@@BRIDGE_OBJECT@@"];

  // Taken before any script of the page runs: page code that replaces these later never sees
  // a call carrying the key.
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const stringify = JSON.stringify;
  const messageHandlers = () => window.webkit && window.webkit.messageHandlers;
  const initialHandlers = messageHandlers();
  const handler = initialHandlers && initialHandlers[MESSAGE_HANDLER];

  if (!Object.prototype.hasOwnProperty.call(window, 'ipc')) {
    define(window, 'ipc', Object.freeze({
      postMessage(text) {
        (handler || messageHandlers()[MESSAGE_HANDLER]).postMessage(text);
      },
    }));
  }
  const ipcObject = window.ipc;

  let customProtocolFailed = false;

  function headerEntries(headers) {
    if (!headers) return [];
    if (headers instanceof NativeHeaders) return Array.from(headers.entries());
    if (Array.isArray(headers)) return headers;
    return Object.entries(headers);
  }

  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value[TO_WIRE] === 'function') {
      return value[TO_WIRE]();
    }
    return value;
  }

  function encodeBody(cmd, payload) {
    // The channel-fetch command names its data by header and carries no payload.
    if (cmd === CHANNEL_FETCH) return { body: undefined, contentType: null };
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return { body: payload, contentType: 'application/octet-stream' };
    }
    if (Array.isArray(payload)) {
      return { body: Uint8Array.from(payload), contentType: 'application/octet-stream' };
    }
    return { body: stringify(payload, replacer), contentType: 'application/json' };
  }

  function sendOverMessageHandler(message) {
    const { cmd, callback, error, payload, options } = message;
    const headers = Object.fromEntries(headerEntries(options && options.headers));
    const sentOptions = Object.assign({}, options, { headers, customProtocolIpcBlocked: customProtocolFailed });
    ipcObject.postMessage(stringify(
      { cmd, callback, error, options: sentOptions, payload, [INVOKE_KEY_FIELD]: INVOKE_KEY },
      replacer));
  }

  function fallBack(message, reason) {
    if (!customProtocolFailed) {
      console.warn('[Quorvane] The ipc custom scheme failed in this page; the bridge uses the ' +
                   'message interface from now on.', reason);
      customProtocolFailed = true;
    }
    sendOverMessageHandler(message);
  }

  function sendOverScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { body, contentType } = encodeBody(cmd, payload);
    const headers = new NativeHeaders(headerEntries(options && options.headers));
    if (contentType) headers.set('Content-Type', contentType);
    headers.set(CALLBACK_HEADER, String(callback));
    headers.set(ERROR_HEADER, String(error));
    headers.set(INVOKE_KEY_HEADER, INVOKE_KEY);
    nativeFetch(ENDPOINT + encodeURIComponent(cmd), { method: 'POST', body, headers })
      .then((response) => {
        const target = response.headers.get(RESPONSE_HEADER) === 'ok' ? callback : error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        const read = type === 'application/json' ? response.json()
          : type === 'text/plain' ? response.text()
          : response.arrayBuffer();
        return read.then((data) => ({ target, data }));
      })
      .then(({ target, data }) => bridge.runCallback(target, data),
            (reason) => fallBack(message, reason));
  }

  define(bridge, 'postMessage', function postMessage(message) {
    if (customProtocolFailed) sendOverMessageHandler(message);
    else sendOverScheme(message);
  });
})();
