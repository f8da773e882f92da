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
  }

  document.getElementById('run').addEventListener('click', run);
  document.getElementById('maximize').addEventListener('click', () => {
    const bridge = window.__QUORVANE_INTERNALS__;
    if (bridge) bridge.invoke('plugin:window|internal_toggle_maximize', { label: 'main' })
      .catch((error) => show('plugin:window|internal_toggle_maximize', 'error', error));
  });
  run();
})();
