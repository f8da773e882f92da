// One native side-button press or release, replayed in the page as a mouse event on the
// element under the pointer. Only on release, and only when no listener prevented it, does
// the page step through its history: button 3 back, 4 forward.
(function (press) {
  const target = document.elementFromPoint(press.x, press.y);
  const event = new MouseEvent(press.type, {
    view: window,
    button: press.button,
    buttons: press.buttons,
    detail: press.detail,
    clientX: press.x,
    clientY: press.y,
    screenX: press.screenX,
    screenY: press.screenY,
    ctrlKey: press.ctrlKey,
    metaKey: press.metaKey,
    shiftKey: press.shiftKey,
    altKey: press.altKey,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  // The engine derives these from the event's target and the page's scroll; the replayed
  // event carries the native position in all of them.
  for (const name of ['x', 'y', 'layerX', 'layerY', 'pageX', 'pageY'])
    Object.defineProperty(event, name, { value: name.endsWith('X') || name === 'x' ? press.x : press.y });
  // No element under the pointer (outside the page content): this throws, and no step is taken.
  const proceed = target.dispatchEvent(event);
  if (press.type !== 'mouseup' || !proceed) return;
  if (press.button === 3) history.back();
  else if (press.button === 4) history.forward();
})
