// A tray of the page's own: made from pixels, given a menu built with plugin:menu whose
// choices arrive as the tray-event, retitled (its menu too) and removed again.
(function () {
  const status = document.getElementById('tray-status');
  let rid = null;
  let timeItem = null;
  let count = 0;

  function bridge() {
    const found = window.__QUORVANE_INTERNALS__;
    if (!found || typeof found.invoke !== 'function') throw 'No bridge object: this page is not running inside Quorvane.';
    return found;
  }

  function say(text) {
    status.textContent = typeof text === 'string' ? text : JSON.stringify(text);
  }

  async function add() {
    const b = bridge();
    if (rid !== null) return say('The tray is there already (rid ' + rid + ').');
    const rgba = [];
    for (let i = 0; i < 16 * 16; ++i) rgba.push(40, 120, 200, 255);
    const icon = await b.invoke('plugin:image|new', { rgba, width: 16, height: 16 });
    // The tray's menu is a menu like any other the page builds; it changes in the tray when
    // the page changes it.
    const menu = (kind, options) => b.invoke('plugin:menu|new', { kind, options }).then((made) => made.rid);
    const time = await menu('MenuItem', { id: 'time', text: 'What time is it?' });
    const items = [await menu('MenuItem', { id: 'hello', text: 'Say hello' }),
                   await menu('Predefined', { item: 'Separator' }),
                   await menu('Submenu', { text: 'More', items: [time] })];
    const made = await b.invoke('plugin:tray|new', {
      id: 'demo', icon, tooltip: 'Quorvane demo tray', title: 'Demo',
      menu: await menu('Menu', { items }),
    });
    timeItem = time;
    await b.invoke('plugin:resources|close', { rid: icon });  // the tray keeps its own copy
    rid = made.rid;
    await b.invoke('plugin:event|listen', {
      event: 'quorvane://tray-event', target: { kind: 'Any' },
      handler: b.transformCallback((event) => say('Chosen in the tray: ' + event.payload.item +
        (event.payload.item === 'time' ? ' (' + new Date().toLocaleTimeString() + ')' : ''))),
    });
    say('Tray "' + made.id + '" made (rid ' + rid + ').');
  }

  async function retitle() {
    if (rid === null) return say('Add the tray first.');
    await bridge().invoke('plugin:tray|set_title', { rid, title: 'Demo ' + (++count) });
    await bridge().invoke('plugin:menu|set_text', { rid: timeItem, text: 'What time is it? (asked ' + count + ')' });
    say('Title is now "Demo ' + count + '".');
  }

  async function remove() {
    const removed = await bridge().invoke('plugin:tray|remove_by_id', { id: 'demo' });
    rid = null;
    say(removed ? 'Tray removed.' : 'There was no tray to remove.');
  }

  for (const [id, action] of [['tray-add', add], ['tray-title', retitle], ['tray-remove', remove]])
    document.getElementById(id).addEventListener('click', () => action().catch(say));
})();
