// Hands every outgoing call to the transport, as the brownfield pattern asks.
(function () {
  const bridge = window["@@BRIDGE_OBJECT@@"];
  Object.defineProperty(bridge, 'ipc', {
    value: function ipc(message) {
      bridge.postMessage(message);
    },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
