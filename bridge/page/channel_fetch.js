// Called by the shell, with JSON arguments, for a channel message too large to pass through
// script text: the page fetches it by its data id and hands it to the channel callback.
(function (channelId, dataId, index) {
  const bridge = window["@@BRIDGE_OBJECT@@"];
  bridge.invoke("@@CHANNEL_FETCH@@", null, { headers: { "@@CHANNEL_ID_HEADER@@": String(dataId) } })
    .then((message) => bridge.runCallback(channelId, { message, index }))
    .catch((e) => console.error(e));
})
