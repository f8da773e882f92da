// Called by the shell, with JSON arguments, to deliver an event to the listeners it names:
// hands { event, payload } and their ids to the page's delivery function, if there is one.
(function (eventData, ids) {
  const deliver = window["@@LISTENERS_FUNCTION@@"];
  if (typeof deliver === 'function') deliver(eventData, ids);
})
