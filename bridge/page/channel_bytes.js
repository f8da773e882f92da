// Called by the shell, with JSON arguments, for a small raw channel message: the channel
// callback gets the bytes as an ArrayBuffer.
(function (channelId, bytes, index) {
  window["@@BRIDGE_OBJECT@@"].runCallback(channelId, { message: new Uint8Array(bytes).buffer, index });
})
