// The page-side end of a script message handler, called with the handler's name: a frozen
// global object of that name whose postMessage hands a value to the native handler. It keeps
// its own reference to WebKit's handler, so page code that later replaces window.webkit
// cannot redirect it.
(function (name) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var target = handlers && handlers[name];
  if (!target) return;
  Object.defineProperty(window, name, {
    value: Object.freeze({ postMessage: function (message) { target.postMessage(message); } }),
    writable: false, configurable: false, enumerable: false
  });
})
