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

  // Taken before any script of the page runs. The key-carrying path calls only these and
  // builds only objects without a prototype, so page code that later replaces a global, a
  // prototype's method or an accessor on Object.prototype is never handed the key, nor an
  // object or text that holds it.
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const toText = String;
  const encodeComponent = encodeURIComponent;
  const isArray = Array.isArray;
  const arrayFrom = Array.from;
  const isView = ArrayBuffer.isView;
  const objectEntries = Object.entries;
  const objectFromEntries = Object.fromEntries;
  const objectCreate = Object.create;
  const objectKeys = Object.keys;
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const isRawJson = JSON.isRawJSON;
  const truncate = Math.trunc;
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const NativeArray = Array;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeUint8Array = Uint8Array;
  const NativeMap = Map;
  const NativeTypeError = TypeError;
  const NativeRangeError = RangeError;
  // Far past the nesting the native side accepts, far short of where the walk below runs out of
  // stack.
  const DEEPER_THAN_ANY_ACCEPTED = 4096;
  // The wrapper objects JSON writes as their primitive, each with a method that checks that
  // an object is one without calling anything of the page's.
  const WRAPPERS = [[Number, Number.prototype.valueOf], [String, String.prototype.valueOf],
                    [Boolean, Boolean.prototype.valueOf], [BigInt, BigInt.prototype.valueOf]];
  const NativeHeaders = window.Headers;
  const headersEntries = NativeHeaders.prototype.entries;
  const headersGet = NativeHeaders.prototype.get;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const promiseThen = Promise.prototype.then;
  const lowerCase = String.prototype.toLowerCase;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const nativeFetch = window.fetch.bind(window);
  const messageHandlers = () => window.webkit && window.webkit.messageHandlers;
  const initialHandlers = messageHandlers();
  const handler = initialHandlers && initialHandlers[MESSAGE_HANDLER];
  const handlerPost = handler && handler.postMessage;
  // The one place the key enters wire text: the opening of every message-handler message.
  const KEY_MEMBER = '{' + stringify(INVOKE_KEY_FIELD) + ':' + stringify(INVOKE_KEY);
  // Header names the transport sets itself; the page's own headers never override them.
  const OWN_HEADERS = { __proto__: null };
  for (const name of ['content-type', CALLBACK_HEADER, ERROR_HEADER, INVOKE_KEY_HEADER]) {
    OWN_HEADERS[apply(lowerCase, name, [])] = true;
  }

  const then = (promise, fulfilled, rejected) => apply(promiseThen, promise, [fulfilled, rejected]);

  function post(text) {
    if (handlerPost) apply(handlerPost, handler, [text]);
    else messageHandlers()[MESSAGE_HANDLER].postMessage(text);
  }

  if (!Object.prototype.hasOwnProperty.call(window, 'ipc')) {
    define(window, 'ipc', Object.freeze({
      postMessage(text) {
        post(text);
      },
    }));
  }

  let customProtocolFailed = false;

  // The page's headers (a Headers object, pairs or a record) as a record without a prototype.
  function pageHeaders(headers) {
    const record = { __proto__: null };
    if (!headers) return record;
    const entries = headers instanceof NativeHeaders ? arrayFrom(apply(headersEntries, headers, []))
      : isArray(headers) ? headers
      : objectEntries(headers);
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i];
      record[toText(entry[0])] = toText(entry[1]);
    }
    return record;
  }

  // The engine's own errors for the two values JSON cannot write, made only when one is met:
  // the engine's first cyclic JSON.stringify costs its page process some 5 MiB.
  function engineError(write) {
    try {
      write();
    } catch (error) {
      return error;
    }
    return new NativeTypeError();
  }
  const cycleError = () => engineError(() => { const cycle = []; cycle[0] = cycle; stringify(cycle); });
  const bigintError = () => engineError(() => stringify(BigInt(1)));

  // The value the wire carries for an object, after its toJSON: a Map as a plain object of its
  // entries, a Uint8Array or an ArrayBuffer as an array of byte values, an object with the
  // to-wire method as that method's result.
  function replaced(value) {
    if (getPrototypeOf(value) !== ObjectPrototype) {
      if (value instanceof NativeMap) return objectFromEntries(value);
      if (value instanceof NativeUint8Array) return arrayFrom(value);
      if (value instanceof NativeArrayBuffer) return arrayFrom(new NativeUint8Array(value));
    }
    if (typeof value === 'object') {
      const toWire = value[TO_WIRE];
      if (typeof toWire === 'function') return apply(toWire, value, []);
    }
    return value;
  }

  function isWrapper(value) {
    for (let i = 0; i < WRAPPERS.length; i++) {
      if (!(value instanceof WRAPPERS[i][0])) continue;
      try {
        apply(WRAPPERS[i][1], value, []);
        return true;
      } catch (_) {
        return false;
      }
    }
    return false;
  }

  // What JSON writes without looking for a toJSON. Tested before the call for each member: a
  // call per member was a third of the walk's time.
  function isPrimitive(value) {
    const kind = typeof value;
    return value === null || (kind !== 'object' && kind !== 'function' && kind !== 'bigint');
  }

  // `value` (found under `key`) as JSON.stringify with a replacer making the replacements
  // above would see it, rebuilt of plain objects and arrays that JSON.stringify then writes
  // without one. The engine calls a replacer for every value, which made writing a payload 3
  // to 6 times slower than writing it plain; this walk reads every member once, as
  // JSON.stringify does, in its order, so a page's getters, toJSON and to-wire methods run as
  // often as before, and it leaves what it cannot rebuild exactly (wrapper objects, raw JSON,
  // empty objects) for the engine to write. One difference: a wrapper object whose prototype
  // the page changed and that has enumerable properties of its own is written as an object.
  function wireValue(value, key, ancestors, depth) {
    if (isPrimitive(value)) return value;
    const toJson = value.toJSON;
    if (typeof toJson === 'function') value = apply(toJson, value, [typeof key === 'number' ? '' + key : key]);
    if (value !== null && typeof value === 'object') value = replaced(value);
    if (value === null || typeof value !== 'object') return wirePrimitive(value);
    for (let i = 0; i < depth; i++) {
      if (ancestors[i] === value) throw cycleError();
    }
    ancestors[depth] = value;
    if (isArray(value)) {
      let length = value.length;
      if (typeof length !== 'number' || !(length <= 0xffffffff)) {
        length = +length;  // a Proxy's length, as JSON reads it
        length = length > 0 ? truncate(length) : 0;
      }
      const out = length <= 0xffffffff ? new NativeArray(length) : [];
      for (let i = 0; i < length; i++) {
        const item = value[i];
        out[i] = isPrimitive(item) ? item : wireValue(item, i, ancestors, depth + 1);
      }
      return out;
    }
    const prototype = getPrototypeOf(value);
    if (prototype !== ObjectPrototype && prototype !== null && isWrapper(value)) return value;
    const names = objectKeys(value);
    const count = names.length;
    if (count === 0) return value;
    if (prototype === null && count === 1 && names[0] === 'rawJSON' && isRawJson && isRawJson(value)) {
      return value;
    }
    const out = {};
    for (let i = 0; i < count; i++) {
      const name = names[i];
      const item = value[name];
      const member = isPrimitive(item) ? item : wireValue(item, name, ancestors, depth + 1);
      // Set by definition where Object.prototype has the name (`__proto__`, a method a frozen
      // prototype will not let an assignment shadow, an accessor of the page's).
      if (name in ObjectPrototype) {
        defineProperty(out, name, { value: member, writable: true, enumerable: true, configurable: true });
      } else {
        out[name] = member;
      }
    }
    return out;
  }

  // What toJSON or a to-wire method returned when it is not an object: a function goes as
  // JSON leaves it out, a BigInt fails as JSON fails on it.
  function wirePrimitive(value) {
    const kind = typeof value;
    if (kind === 'function') return undefined;
    if (kind === 'bigint') throw bigintError();
    return value;
  }

  const replacer = (key, value) => (value !== null && typeof value === 'object' ? replaced(value) : value);

  function wireText(value) {
    // A toJSON the page gave every object or array would run again on the rebuilt ones, so
    // then the engine walks the value itself, through a replacer.
    if ('toJSON' in ArrayPrototype) return stringify(value, replacer);
    const ancestors = [];
    let rebuilt;
    try {
      rebuilt = wireValue(value, '', ancestors, 0);
    } catch (error) {
      // The walk's frames are larger than the engine's: nested some 20,000 levels deep, a
      // value the engine still writes (for the native side to refuse as too deep) runs it out
      // of stack. The engine then writes it as before.
      if (error instanceof NativeRangeError && ancestors.length > DEEPER_THAN_ANY_ACCEPTED) {
        return stringify(value, replacer);
      }
      throw error;
    }
    return stringify(rebuilt);
  }

  function encodeBody(cmd, payload) {
    // The channel-fetch command names its data by header and carries no payload.
    if (cmd === CHANNEL_FETCH) return { body: undefined, contentType: null };
    if (payload instanceof NativeArrayBuffer || isView(payload)) {
      return { body: payload, contentType: 'application/octet-stream' };
    }
    if (isArray(payload)) {
      const bytes = new NativeUint8Array(payload.length);
      for (let i = 0; i < payload.length; i++) bytes[i] = payload[i];
      return { body: bytes, contentType: 'application/octet-stream' };
    }
    return { body: wireText(payload), contentType: 'application/json' };
  }

  // `,"name":<JSON>` (the opening given as `,"name":`), or nothing for a value JSON leaves out.
  function member(opening, value) {
    const text = wireText(value);
    return text === undefined ? '' : opening + text;
  }

  // A call without options always sends the same options member, one for each state of the
  // scheme: written once instead of built and walked on every call.
  const plainOptions = (blocked) => ',"options":' + stringify({ headers: {}, customProtocolIpcBlocked: blocked });
  const PLAIN_OPTIONS = plainOptions(false);
  const PLAIN_OPTIONS_BLOCKED = plainOptions(true);

  function optionsMember(options) {
    if (options === undefined || options === null) {
      return customProtocolFailed ? PLAIN_OPTIONS_BLOCKED : PLAIN_OPTIONS;
    }
    const sentOptions = {
      __proto__: null, ...options,
      headers: pageHeaders(options.headers), customProtocolIpcBlocked: customProtocolFailed,
    };
    return member(',"options":', sentOptions);
  }

  function sendOverMessageHandler(message) {
    const { cmd, callback, error, payload, options } = message;
    post(KEY_MEMBER + member(',"cmd":', cmd) + member(',"callback":', callback) +
         member(',"error":', error) + optionsMember(options) + member(',"payload":', payload) + '}');
  }

  function fallBack(message, reason) {
    if (!customProtocolFailed) {
      console.warn('[Quorvane] The ipc custom scheme failed in this page; the bridge uses the ' +
                   'message interface from now on.', reason);
      customProtocolFailed = true;
    }
    sendOverMessageHandler(message);
  }

  function readReply(response) {
    const headers = apply(responseHeaders, response, []);
    const type = toText(apply(headersGet, headers, ['Content-Type']) || '');
    const comma = apply(indexOf, type, [',']);
    const first = comma < 0 ? type : apply(slice, type, [0, comma]);
    const reader = first === 'application/json' ? responseJson
      : first === 'text/plain' ? responseText
      : responseArrayBuffer;
    return { ok: apply(headersGet, headers, [RESPONSE_HEADER]) === 'ok', read: apply(reader, response, []) };
  }

  // A page calls a handful of commands over and over; each address is built once.
  const commandUrls = new NativeMap();
  const mapGet = NativeMap.prototype.get;
  const mapSet = NativeMap.prototype.set;
  function commandUrl(cmd) {
    let url = apply(mapGet, commandUrls, [cmd]);
    if (url === undefined) {
      url = ENDPOINT + encodeComponent(cmd);
      if (commandUrls.size < 256) apply(mapSet, commandUrls, [cmd, url]);
    }
    return url;
  }

  function sendOverScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const encoded = encodeBody(cmd, payload);
    // Made without a prototype from the start: a literal's `__proto__: null` gives the engine
    // a prototype change to make on every call.
    const headers = objectCreate(null);
    const pageOwn = options && options.headers;
    if (pageOwn) {
      const given = pageHeaders(pageOwn);
      for (const name in given) {
        if (!OWN_HEADERS[apply(lowerCase, name, [])]) headers[name] = given[name];
      }
    }
    if (encoded.contentType) headers['Content-Type'] = encoded.contentType;
    headers[CALLBACK_HEADER] = toText(callback);
    headers[ERROR_HEADER] = toText(error);
    headers[INVOKE_KEY_HEADER] = INVOKE_KEY;
    const init = objectCreate(null);
    init.method = 'POST';
    init.body = encoded.body;
    init.headers = headers;
    const failed = (reason) => fallBack(message, reason);
    then(nativeFetch(commandUrl(cmd), init), (response) => {
      let reply;
      try {
        reply = readReply(response);
      } catch (reason) {
        return failed(reason);
      }
      then(reply.read, (data) => bridge.runCallback(reply.ok ? callback : error, data), failed);
    }, failed);
  }

  define(bridge, 'postMessage', function postMessage(message) {
    if (customProtocolFailed) sendOverMessageHandler(message);
    else sendOverScheme(message);
  });
})();
