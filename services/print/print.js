// The page's print function goes through the bridge, which decides whether anything prints.
// A plain assignment: page code may still put its own function in its place.
const bridge = window["@@BRIDGE_OBJECT@@"];
window.print = function () {
  return bridge.invoke('plugin:webview|print');
};
