// The page: the desktop's main window in the browser. The core (WebAssembly) decides; this
// file carries bytes between the port and the core, shows what the core answers and wakes it
// when it asks.
import { loadCore, fromHex } from './core.js';
import { SettingsPages } from './pages.js';
import { DebugPanel } from './debug.js';
import { UpdateWindow } from './update.js';
import { registerOffline } from './offline.js';
import { USB_SERIAL_FILTERS, WebSerialTransport, describePort } from './transport.js';

const $ = (id) => document.getElementById(id);

let core = null;
let pages = null;
let debug = null;
let update = null;
let transport = null;
let lostTransport = null; // the adapter pulled out, to offer it again when it comes back
let wakeTimer = null;
let busy = false;
const messages = [];

// ---- what the core answers ----

function apply(out) {
  if (out.tables) return;
  if (out.panels) {
    for (const [panel, text] of Object.entries(out.panels)) $(`StatusBarPanel${panel}`).textContent = text;
  }
  if (out.cmdStatus) {
    const label = $('LabelStatusCmd');
    label.textContent = out.cmdStatus.text;
    label.className = out.cmdStatus.colour;
  }
  pages?.apply(out);
  debug?.apply(out);
  if (out.update) update?.apply(out.update);
  if (out.write && transport) {
    const current = transport;
    current.write(fromHex(out.write)).catch(() => {
      if (transport === current) portLost(current, 'write');
    });
  }
  if (out.link === 'closed') showPortState();
  if (out.messages) {
    messages.push(...out.messages);
    showNextMessage();
  }
  if (out.ask) ask(out.ask);
  if (out.table) showTable(out.table);
  if (out.profileFile) saveProfile(out.profileFile);
  if (out.error) console.warn('core:', out.error);
  busy = out.busy === true;
  clearTimeout(wakeTimer);
  wakeTimer = setTimeout(() => apply(core.tick()), Math.max(0, out.wake - Date.now()));
}

function send(command, bytes) {
  apply(bytes ? core.commandWithBytes(command, bytes) : core.command(command));
}

function showNextMessage() {
  const box = $('message');
  if (box.open || messages.length === 0) return;
  const { caption, text } = messages.shift();
  $('message-caption').textContent = caption;
  $('message-text').textContent = text;
  box.showModal();
}

function ask(question) {
  const box = $('ask');
  $('ask-caption').textContent = question.caption;
  $('ask-text').textContent = question.text;
  box.returnValue = '';
  box.onclose = () => {
    if (box.returnValue !== 'yes') return;
    if (question.then === 'writeAll') send({ cmd: 'writeAll', records: pages.allRecords(), apnConfirmed: true });
    else pages.confirmWrite(question.page, question.sub);
  };
  box.showModal();
}

// ---- the whole configuration (Perfil) ----

function showTable(table) {
  $('result-title').textContent = table.title;
  $('LabelResumo').textContent = table.summary;
  const head = document.createElement('tr');
  for (const header of table.headers) {
    const cell = document.createElement('th');
    cell.textContent = header;
    head.append(cell);
  }
  $('TabelaResultado').tHead.replaceChildren(head);
  const rows = table.rows.map((row) => {
    const line = document.createElement('tr');
    for (const text of row) {
      const cell = document.createElement('td');
      cell.textContent = text;
      line.append(cell);
    }
    return line;
  });
  $('TabelaResultado').tBodies[0].replaceChildren(...rows);
  const box = $('FormResultadoPerfil');
  if (!box.open) box.showModal();
}

// A profile goes to a file the user picks where the browser can, or as a download.
function saveProfile(file) {
  const blob = new Blob([file.text], { type: 'application/json' });
  if (typeof window.showSaveFilePicker === 'function') {
    window.showSaveFilePicker({
      suggestedName: file.name,
      types: [{ description: 'Perfil do Configurador', accept: { 'application/json': ['.json'] } }],
    }).then(async (handle) => {
      const writable = await handle.createWritable();
      await writable.write(blob);
      await writable.close();
      send({ cmd: 'profileSaved' });
    }).catch((error) => {
      if (error.name !== 'AbortError') messages.push({ caption: 'Erro', text: `${error.name}: ${error.message}` });
      showNextMessage();
    });
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = file.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  send({ cmd: 'profileSaved' });
}

function setUpProfileMenu(texts) {
  const items = {
    LerTodas: [texts.readAll, () => send({ cmd: 'readAll' })],
    GravarTodas: [texts.writeAll, () => send({ cmd: 'writeAll', records: pages.allRecords() })],
    CompararPerfil: [texts.compare, () => send({ cmd: 'compare' })],
    AbrirPerfil: [texts.openProfile, () => $('profile-file').click()],
    SalvarPerfil: [texts.saveProfile, () => send({ cmd: 'saveProfile', records: pages.allRecords() })],
  };
  for (const [id, [caption, action]] of Object.entries(items)) {
    $(id).textContent = caption;
    $(id).addEventListener('click', () => {
      $('perfil-menu').hidden = true;
      action();
    });
  }
  $('btn-perfil').addEventListener('click', () => { $('perfil-menu').hidden = !$('perfil-menu').hidden; });
  $('profile-file').addEventListener('change', async () => {
    const chosen = $('profile-file').files[0];
    $('profile-file').value = '';
    if (chosen) send({ cmd: 'openProfile' }, new Uint8Array(await chosen.arrayBuffer()));
  });
}

// ---- the port ----

function showPortState() {
  const open = transport !== null;
  $('MenuSerialFechar').disabled = !open;
  $('MenuSerialEscolher').disabled = open;
  $('MenuSerialTodas').disabled = open;
  $('btn-debug').disabled = !open;
  document.querySelectorAll('#granted-ports button').forEach((b) => { b.disabled = open; });
  if (!open) showDebug(false);
}

async function openTransport(chosen) {
  $('reopen').hidden = true;
  $('StatusBarPanel2').textContent = `Abrindo ${chosen.info}…`;
  try {
    await chosen.open();
  } catch (error) {
    send({ cmd: 'openFailed', name: error.name, detail: error.message });
    return;
  }
  transport = chosen;
  lostTransport = null;
  chosen.onData = (bytes) => {
    if (transport === chosen) apply(core.received(bytes));
  };
  chosen.onLost = () => portLost(chosen, 'read');
  showPortState();
  send({ cmd: 'opened', port: chosen.info });
}

function portLost(gone, during) {
  if (transport !== gone) return;
  transport = null;
  lostTransport = gone;
  gone.close().catch(() => {});
  send({ cmd: 'lost', during });
  showPortState();
}

async function closePort() {
  if (!transport) return;
  const closing = transport;
  transport = null;
  send({ cmd: 'closed' });
  showPortState();
  await closing.close();
}

async function choosePort(filtered) {
  $('port-menu').hidden = true;
  let chosen;
  try {
    if (typeof window.travoTransportFactory === 'function') {
      chosen = await window.travoTransportFactory();
    } else {
      const port = await navigator.serial.requestPort(filtered ? { filters: USB_SERIAL_FILTERS } : {});
      chosen = new WebSerialTransport(port);
    }
  } catch (error) {
    // The chooser closed without a port: nothing to say.
    if (error.name !== 'NotFoundError' && !String(error.message).startsWith('NotFoundError')) {
      send({ cmd: 'openFailed', name: error.name, detail: error.message });
    }
    return;
  }
  await openTransport(chosen);
}

// Ports this site was given before, offered again without the chooser.
async function listGrantedPorts() {
  const list = $('granted-ports');
  list.replaceChildren();
  if (!('serial' in navigator) || typeof window.travoTransportFactory === 'function') return;
  for (const port of await navigator.serial.getPorts()) {
    const item = document.createElement('button');
    item.type = 'button';
    item.textContent = `Abrir ${describePort(port.getInfo())}`;
    item.disabled = transport !== null;
    item.addEventListener('click', () => {
      $('port-menu').hidden = true;
      openTransport(new WebSerialTransport(port));
    });
    list.append(item);
  }
}

function offerReopen(makeTransport) {
  $('reopen-text').textContent = `O adaptador (${lostTransport.info}) foi conectado de novo.`;
  $('reopen').hidden = false;
  $('btn-reopen').onclick = () => openTransport(makeTransport());
}

function watchAdapters() {
  if ('serial' in navigator) {
    navigator.serial.addEventListener('connect', (event) => {
      listGrantedPorts();
      if (transport === null && lostTransport?.sameAdapter?.(event.target)) {
        offerReopen(() => new WebSerialTransport(event.target));
      }
    });
    navigator.serial.addEventListener('disconnect', (event) => {
      listGrantedPorts();
      if (transport?.port === event.target) portLost(transport, 'read');
    });
  }
  // An injected transport tells of its adapter coming back the same way.
  window.addEventListener('travo-transport-connect', () => {
    if (transport === null && lostTransport !== null) {
      offerReopen(() => null) ;
      $('btn-reopen').onclick = async () => {
        $('reopen').hidden = true;
        await choosePort(true);
      };
    }
  });
}

// ---- the diagnostics ----

function showDebug(shown) {
  $('FormDebug').hidden = !shown;
  $('btn-debug').setAttribute('aria-pressed', String(shown));
  if (core) send({ cmd: 'debug', shown });
}

// A recording goes to a file the user picks, written as it grows, where the browser can; or is
// offered as a download when it stops.
const saveFile = {
  begin(log) {
    if (typeof window.showSaveFilePicker !== 'function') return;
    log.writing = window.showSaveFilePicker({
      suggestedName: log.name,
      types: [{ description: 'Arquivo BIN', accept: { 'application/octet-stream': ['.bin'] } }],
    }).then((handle) => handle.createWritable()).then(async (writable) => {
      for (const chunk of log.chunks) await writable.write(chunk);
      log.writable = writable;
      return writable;
    }).catch(() => {
      log.cancelled = true;
      send({ cmd: 'record', on: false });
    });
  },
  append(log, bytes) {
    if (log.writing) {
      log.writing = log.writing.then(async (writable) => {
        if (writable) await writable.write(bytes);
        return writable;
      });
    }
  },
  end(log) {
    if (log.writing) {
      log.writing.then((writable) => writable?.close());
      return;
    }
    const blob = new Blob(log.chunks, { type: 'application/octet-stream' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = log.name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  },
};

// ---- start ----

async function start() {
  const injected = typeof window.travoTransportFactory === 'function';
  if (!injected && !('serial' in navigator)) {
    $('unsupported').hidden = false;
    $('btn-port').disabled = true;
  }
  core = await loadCore();
  const { tables } = core.command({ cmd: 'tables' });
  document.title = tables.texts.title;
  pages = new SettingsPages(tables, send);
  debug = new DebugPanel(tables, send, saveFile);
  setUpProfileMenu(tables.texts);
  update = new UpdateWindow(send, () => transport !== null);

  $('btn-port').addEventListener('click', async () => {
    const menu = $('port-menu');
    if (menu.hidden) await listGrantedPorts();
    menu.hidden = !menu.hidden;
  });
  $('MenuSerialEscolher').addEventListener('click', () => choosePort(true));
  $('MenuSerialTodas').addEventListener('click', () => choosePort(false));
  $('MenuSerialFechar').addEventListener('click', () => {
    $('port-menu').hidden = true;
    closePort();
  });
  $('btn-debug').addEventListener('click', () => showDebug($('FormDebug').hidden));
  $('message').addEventListener('close', () => showNextMessage());
  window.addEventListener('beforeunload', (event) => {
    if (busy) {
      event.preventDefault();
      event.returnValue = '';
    }
  });
  watchAdapters();
  showPortState();
  apply(core.tick());
  registerOffline();
  document.body.dataset.ready = 'true';
}

start();
