// The diagnostics: the status tabs as the core's table lays them out, refreshed from the
// tracker twice a second while shown; the session recorded to a log file of the desktop's
// format and a recorded log played back; the trends and the driven track drawn from the
// values the core decoded.
import { fromHex } from './core.js';

function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

const TREND_POINTS = 600;

export class DebugPanel {
  constructor(tables, send, saveFile) {
    this.send = send;
    this.saveFile = saveFile;
    this.readings = [];
    this.log = null; // { name, chunks: [], writable }
    const bar = document.getElementById('PageControlDebug');
    const holder = document.getElementById('debug-pages');
    const buttons = [];
    const panes = [];
    const addTab = (id, caption, pane) => {
      const index = buttons.length;
      const button = element('button', { type: 'button', role: 'tab', id: `tab-${id}` }, caption);
      button.addEventListener('click', () => {
        buttons.forEach((b, k) => b.setAttribute('aria-selected', String(k === index)));
        panes.forEach((p, k) => { p.hidden = k !== index; });
        this.draw();
      });
      buttons.push(button);
      panes.push(pane);
      bar.append(button);
      holder.append(pane);
    };
    for (const tab of tables.debugTabs) {
      const pane = element('div', { class: 'debug-page', id: tab.objectName });
      const columns = element('div', { class: 'debug-columns' });
      for (const column of [tab.left, tab.right].filter((rows) => rows.length > 0)) {
        const list = element('div');
        for (const row of column) {
          const line = element('div', { class: 'debug-row' });
          line.append(element('span', {}, row.caption));
          if (row.value) {
            line.append(element('span', { class: 'value', id: row.value }));
          } else {
            const signal = element('span', { class: 'signal', id: 'signal-bars' });
            for (let k = 1; k <= 5; k++) {
              const bar5 = element('i');
              bar5.style.height = `${3 + 3 * k}px`;
              signal.append(bar5);
            }
            line.append(signal);
          }
          if (row.lineBelow) {
            line.append(element('span'), element('span', { class: 'value', id: row.lineBelow }));
          }
          list.append(line);
        }
        columns.append(list);
      }
      pane.append(columns);
      addTab(tab.objectName, tab.caption, pane);
    }
    const trends = element('div', { class: 'debug-page', id: 'TabGraficos' });
    this.trendCanvas = element('canvas', { id: 'trend-canvas', width: '700', height: '320' });
    trends.append(this.trendCanvas);
    addTab('TabGraficos', 'Gráficos', trends);
    const track = element('div', { class: 'debug-page', id: 'TabTrajeto' });
    this.trackCanvas = element('canvas', { id: 'track-canvas', width: '700', height: '320' });
    track.append(this.trackCanvas);
    addTab('TabTrajeto', 'Trajeto', track);
    buttons[0].click();

    this.checkLog = document.getElementById('CheckBoxLog');
    this.nameLabel = document.getElementById('NomeArq');
    this.readButton = document.getElementById('Lerarquivogerado1');
    this.fileInput = document.getElementById('log-file');
    this.checkLog.addEventListener('change', () => this.logClicked());
    this.readButton.addEventListener('click', () => {
      if (this.replaying) this.send({ cmd: 'replayStop' });
      else this.fileInput.click();
    });
    this.fileInput.addEventListener('change', async () => {
      const file = this.fileInput.files[0];
      this.fileInput.value = '';
      if (!file) return;
      const bytes = new Uint8Array(await file.arrayBuffer());
      this.send({ cmd: 'replayOpen' }, bytes);
    });
    document.getElementById('SpBtPause').addEventListener('click', () => this.send({ cmd: 'replayPause' }));
    document.getElementById('SpBtVelocidade').addEventListener('click', () => this.send({ cmd: 'replaySpeed' }));
  }

  logClicked() {
    this.send({ cmd: 'record', on: this.checkLog.checked });
  }

  clearLabels() {
    document.querySelectorAll('#debug-pages .value').forEach((v) => { v.textContent = ''; });
    this.readings = [];
    this.draw();
  }

  apply(out) {
    if (out.debugClear) this.clearLabels();
    if (out.debug) {
      for (const [name, label] of Object.entries(out.debug.labels)) {
        const node = document.getElementById(name);
        if (!node) continue;
        node.textContent = label.text;
        if (label.colour) node.className = `value ${label.colour}`;
      }
      const module = document.getElementById('LabelStatusAba3_1');
      if (module) module.title = out.debug.hint;
      document.querySelectorAll('#signal-bars i').forEach((bar, k) => {
        bar.classList.toggle('on', k < out.debug.signal);
      });
      this.readings.push(out.debug.readings);
      if (this.readings.length > TREND_POINTS) this.readings.shift();
      this.draw();
    }
    if (out.log) this.applyLog(out.log);
    if (out.replay) this.applyReplay(out.replay);
  }

  applyLog(log) {
    if (log.start) {
      this.log = { name: log.start, chunks: [] };
      this.nameLabel.textContent = log.start;
      this.saveFile.begin(this.log);
    }
    if (log.append && this.log) {
      const bytes = fromHex(log.append);
      this.log.chunks.push(bytes);
      this.saveFile.append(this.log, bytes);
    }
    if (log.recording === false) {
      this.checkLog.checked = false;
      if (this.log) this.saveFile.end(this.log);
      this.log = null;
      this.nameLabel.textContent = '';
    }
  }

  applyReplay(replay) {
    const controls = document.getElementById('replay-controls');
    const progress = document.getElementById('ProgressBar1');
    if (replay.active === true) {
      this.replaying = true;
      controls.hidden = false;
      progress.max = replay.size;
      this.readButton.textContent = 'Parar leitura';
    }
    if (replay.active === false) {
      this.replaying = false;
      controls.hidden = true;
      this.readButton.textContent = 'Ler arquivo de log gerado';
    }
    if (replay.offset !== undefined) progress.value = replay.offset;
    if (replay.counter !== undefined) document.getElementById('Label548').textContent = replay.counter;
    if (replay.speed !== undefined) document.getElementById('SpBtVelocidade').textContent = replay.speed;
  }

  // Speed (km/h) and signal (RSSI) over time; the track as the points with a valid fix.
  draw() {
    const points = this.readings;
    const chart = this.trendCanvas.getContext('2d');
    const w = this.trendCanvas.width;
    const h = this.trendCanvas.height;
    chart.clearRect(0, 0, w, h);
    chart.font = '12px sans-serif';
    const series = [
      { name: 'Velocidade (km/h)', colour: 'rgb(0, 0, 255)', value: (r) => r.speed, max: 160 },
      { name: 'Sinal (RSSI)', colour: 'rgb(0, 128, 0)', value: (r) => (r.rssi === 99 ? null : r.rssi), max: 31 },
      { name: 'Bateria externa (V)', colour: 'rgb(255, 0, 0)', value: (r) => r.ext / 100, max: 30 },
    ];
    series.forEach((s, k) => {
      chart.fillStyle = s.colour;
      chart.fillText(s.name, 10 + 200 * k, 14);
      chart.strokeStyle = s.colour;
      chart.beginPath();
      let drawing = false;
      points.forEach((r, i) => {
        const v = s.value(r);
        if (v === null) { drawing = false; return; }
        const x = (i / Math.max(1, TREND_POINTS - 1)) * w;
        const y = h - 10 - (Math.min(v, s.max) / s.max) * (h - 30);
        if (drawing) chart.lineTo(x, y); else chart.moveTo(x, y);
        drawing = true;
      });
      chart.stroke();
    });
    const fixes = points.filter((r) => r.fix);
    const track = this.trackCanvas.getContext('2d');
    track.clearRect(0, 0, this.trackCanvas.width, this.trackCanvas.height);
    if (fixes.length < 2) return;
    const lats = fixes.map((r) => r.lat);
    const lons = fixes.map((r) => r.lon);
    const [minLat, maxLat, minLon, maxLon] = [Math.min(...lats), Math.max(...lats), Math.min(...lons), Math.max(...lons)];
    const span = Math.max(maxLat - minLat, maxLon - minLon, 1e-6);
    const tw = this.trackCanvas.width;
    const th = this.trackCanvas.height;
    const scale = (Math.min(tw, th) - 20) / span;
    track.strokeStyle = 'rgb(0, 0, 255)';
    track.beginPath();
    fixes.forEach((r, i) => {
      const x = 10 + (r.lon - minLon) * scale;
      const y = th - 10 - (r.lat - minLat) * scale;
      if (i) track.lineTo(x, y); else track.moveTo(x, y);
    });
    track.stroke();
  }
}
