// The labels of the window and webview that show this page.
(function () {
  Object.defineProperty(window["@@BRIDGE_OBJECT@@"], 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: "@@WINDOW_LABEL@@" }),
      currentWebview: Object.freeze({ label: "@@WEBVIEW_LABEL@@" }),
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
