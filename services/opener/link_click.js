// Links that ask for a new window, or are clicked with Control or Shift, open with the
// system's default handler instead of in this window. Runs after the page's listeners on the
// link and its ancestors (bubbling, on the window), and before any the page adds to the
// window itself, being registered first.
const bridge = window["@@BRIDGE_OBJECT@@"];
// Taken now, so that a page replacing them later cannot change what the listener does.
const ParsedUrl = window.URL;
const takenSchemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

window.addEventListener('click', (event) => {
  // Only a click the user made: page code that clicks a link itself (link.click(), a
  // dispatched event) would otherwise open browsers with no user action at all. isTrusted is
  // the engine's word and cannot be overridden by the page.
  if (!event.isTrusted) return;
  if (event.defaultPrevented) return;
  if (event.button !== 0) return;
  if (event.metaKey || event.altKey) return;
  // The composed path crosses open shadow roots, so a click inside a link's shadow content
  // still finds the link.
  const anchor = event
    .composedPath()
    .find((entry) => entry instanceof Node && typeof entry.nodeName === 'string' &&
                     entry.nodeName.toUpperCase() === 'A');
  // An empty href resolves to the page itself: it names no link to open either.
  if (!anchor || !anchor.href || anchor.getAttribute('href') === '') return;
  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  const url = new ParsedUrl(anchor.href);
  if (!takenSchemes.has(url.protocol)) return;
  event.preventDefault();
  // Neither awaited nor handled: a refusal reaches neither the user nor the page.
  bridge.invoke('plugin:opener|open_url', { url: url.href });
});
