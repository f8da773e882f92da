// Calls a few native commands through the bridge and shows each reply (or error) as it comes.
(function () {
  const calls = [
    ['plugin:app|name', {}],
    ['plugin:app|version', {}],
    ['plugin:window|title', { label: 'main' }],
    ['plugin:window|inner_size', { label: 'main' }],
    ['plugin:window|scale_factor', { label: 'main' }],
    ['plugin:window|is_maximized', { label: 'main' }],
    ['plugin:path|resolve_directory', { directory: 'AppData' }],
    ['plugin:path|resolve_directory', { directory: 'AppCache', path: 'thumbnails' }],
    ['plugin:path|resolve_directory', { directory: 'Downloads' }],
    ['plugin:path|resolve_directory', { directory: 'Temp' }],
    ['plugin:path|join', { paths: ['/srv', 'www/', '../logs', 'today.log'] }],
    ['plugin:path|normalize', { path: '/a/./b/../c//' }],
    ['plugin:path|resolve', { paths: ['notes', '../photo.jpg'] }],
    ['plugin:path|dirname', { path: '/home/user/photo.jpg' }],
    ['plugin:path|basename', { path: '/home/user/photo.jpg', ext: '.jpg' }],
    ['plugin:path|extname', { path: 'archive.tar.gz' }],
    ['plugin:path|is_absolute', { path: 'relative/path' }],
    ['plugin:path|dirname', {}],
    ['plugin:image|from_path', { path: '/nowhere/picture.png' }],
    ['plugin:event|emit', { event: 'demo-ping', payload: { at: 'bridge page' } }],
    ['plugin:nonexistent|command', {}],
  ];
  const status = document.getElementById('status');
  const table = document.getElementById('replies');

  function show(cmd, outcome, value) {
    const row = table.insertRow();
    row.insertCell().innerHTML = '<code></code>';
    row.cells[0].firstChild.textContent = cmd;
    row.insertCell().textContent = outcome;
    const cell = row.insertCell();
    const pre = document.createElement('pre');
    pre.className = 'reply';
    pre.textContent = JSON.stringify(value, null, 2);
    cell.appendChild(pre);
  }

  function run() {
    const bridge = window.__QUORVANE_INTERNALS__;
    if (!bridge || typeof bridge.invoke !== 'function') {
      status.textContent = 'No bridge object: this page is not running inside Quorvane.';
      return;
    }
    status.textContent = 'Bridge found; replies below.';
    table.textContent = '';
    for (const [cmd, args] of calls) {
      bridge.invoke(cmd, args).then((value) => show(cmd, 'ok', value),
                                    (error) => show(cmd, 'error', error));
    }
    images(bridge).catch((error) => show('plugin:image|…', 'error', error));
    menus(bridge).catch((error) => show('plugin:menu|…', 'error', error));
  }

  // Images: pixels made here go native and come back; the canvas's own PNG is decoded by the
  // shell; every image is released again.
  function gradient(size) {
    const rgba = [];
    for (let y = 0; y < size; ++y)
      for (let x = 0; x < size; ++x) rgba.push(x * 255 / (size - 1), y * 255 / (size - 1), 160, 255);
    return rgba.map(Math.round);
  }

  function draw(canvas, width, height, buffer) {
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.putImageData(new ImageData(new Uint8ClampedArray(buffer), width, height), 0, 0);
  }

  // Menus: the standard menu bar as the page gets it, with a Demo submenu of the page's own
  // added and installed (press Alt to see it). Choosing a Demo item adds a row here.
  async function menus(bridge) {
    const menu = (kind, options, handler) => bridge.invoke('plugin:menu|new', { kind, options, handler });
    const chosen = '__CHANNEL__:' + bridge.transformCallback(({ message }) => {
      if (message !== undefined) show('menu item chosen', 'ok', message);
    });
    const hello = await menu('MenuItem', { id: 'hello', text: 'Say Hello', accelerator: 'CmdOrCtrl+Shift+K' }, chosen);
    const wrap = await menu('Check', { id: 'wrap', text: 'Wrap Lines', checked: true }, chosen);
    const line = await menu('Predefined', { item: 'Separator' });
    const copy = await menu('Predefined', { item: 'Copy' });
    const demo = await menu('Submenu', { text: 'Demo', items: [hello.rid, wrap.rid, line.rid, copy.rid] });
    const bar = await bridge.invoke('plugin:menu|create_default', {});
    await bridge.invoke('plugin:menu|insert', { rid: bar.rid, items: [demo.rid], position: 4 });
    await bridge.invoke('plugin:menu|set_as_app_menu', { rid: bar.rid });
    show('plugin:menu|create_default + insert + set_as_app_menu', 'ok',
         await bridge.invoke('plugin:menu|items', { rid: bar.rid }));
  }

  async function images(bridge) {
    const made = await bridge.invoke('plugin:image|new', { rgba: gradient(32), width: 32, height: 32 });
    const size = await bridge.invoke('plugin:image|size', { rid: made });
    show('plugin:image|new + size', 'ok', { rid: made, size });
    draw(document.getElementById('made'), size.width, size.height,
         await bridge.invoke('plugin:image|rgba', { rid: made }));

    const source = document.getElementById('made');
    const png = await new Promise((resolve) => source.toBlob(resolve, 'image/png'));
    const decoded = await bridge.invoke('plugin:image|from_bytes', await png.arrayBuffer());
    const decodedSize = await bridge.invoke('plugin:image|size', { rid: decoded });
    show('plugin:image|from_bytes (canvas PNG)', 'ok', { rid: decoded, size: decodedSize });
    draw(document.getElementById('decoded'), decodedSize.width, decodedSize.height,
         await bridge.invoke('plugin:image|rgba', { rid: decoded }));

    for (const rid of [made, decoded]) await bridge.invoke('plugin:resources|close', { rid });
    await bridge.invoke('plugin:image|size', { rid: made })
      .then((value) => show('plugin:image|size after close', 'ok', value),
            (error) => show('plugin:image|size after close', 'error', error));
  }

  document.getElementById('run').addEventListener('click', run);
  document.getElementById('maximize').addEventListener('click', () => {
    const bridge = window.__QUORVANE_INTERNALS__;
    if (bridge) bridge.invoke('plugin:window|internal_toggle_maximize', { label: 'main' })
      .catch((error) => show('plugin:window|internal_toggle_maximize', 'error', error));
  });
  run();
})();
