// Elements marked with data-quorvane-drag-region move the window when pressed, and zoom it on
// a double-click with the pointer kept still. Only the pressed element's own attribute counts:
// a child without it is ordinary content. The listeners go on the document; being injected
// first, they run before any document listener of the page.
const bridge = window["@@BRIDGE_OBJECT@@"];
const attribute = 'data-quorvane-drag-region';
// Where the second press of the last double-click was; the toggle happens only when it is
// released at exactly that point.
let doubleClickX = 0;
let doubleClickY = 0;

function isDragRegion(target) {
  if (!(target instanceof Element) || !target.hasAttribute(attribute)) return false;
  return target.getAttribute(attribute) !== 'false';
}

document.addEventListener('mousedown', (event) => {
  if (!isDragRegion(event.target) || event.button !== 0) return;
  if (event.detail === 2) {
    doubleClickX = event.clientX;
    doubleClickY = event.clientY;
    return;
  }
  if (event.detail !== 1) return;
  // No text selection or caret, and no later listener sees a press that moves the window.
  event.preventDefault();
  event.stopImmediatePropagation();
  bridge.invoke('plugin:window|start_dragging');
});

document.addEventListener('mouseup', (event) => {
  if (!isDragRegion(event.target) || event.button !== 0 || event.detail !== 2) return;
  if (event.clientX !== doubleClickX || event.clientY !== doubleClickY) return;
  bridge.invoke('plugin:window|internal_toggle_maximize');
});
