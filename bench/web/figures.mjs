// The page's figures, measured: what its first load fetches (gzipped), the first
// identification after the port is granted, the WebAssembly receive path in frames per
// CPU-second, and a full settings read and write-all against travo-cli (the desktop's code),
// both on the same emulator paced at 115200 bit/s.
//
//   node bench/web/figures.mjs        (after scripts/web-build.sh and the default build;
//                                      run from the repository, with web/node_modules)
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { gzipSync } from 'node:zlib';

import { openPty, repoRoot, startEmulator, startSession, stopChild } from '../../web/tests/harness.mjs';

const require = createRequire(import.meta.url);
const bin = path.join(repoRoot, 'build/default/bin');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const paced = ['--line-rate', '115200', '--quiet'];

async function openPage(emulatorArgs, onResponse) {
    const s = await startSession({ emulatorArgs, goto: false });
    if (onResponse) s.page.on('response', onResponse);
    await s.page.addInitScript(() => { delete window.showSaveFilePicker; });
    await s.page.goto(s.url);
    await s.page.waitForSelector('body[data-ready="true"]');
    return s;
}

async function grantAndIdentify(page) {
    const start = performance.now();
    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
    await page.waitForFunction(() => /^Modelo: /.test(document.querySelector('#StatusBarPanel1').textContent),
        null, { polling: 'raf' });
    return performance.now() - start;
}

async function pageWeight() {
    const bodies = [];
    const s = await openPage([], (response) => bodies.push(response.body().catch(() => Buffer.alloc(0))));
    await s.page.waitForTimeout(500);
    let raw = 0;
    let gzipped = 0;
    for (const body of await Promise.all(bodies)) {
        raw += body.length;
        gzipped += gzipSync(body, { level: 9 }).length;
    }
    await s.close();
    return { files: bodies.length, raw, gzipped };
}

async function firstIdentification() {
    const times = [];
    for (let run = 0; run < 5; run++) {
        const s = await openPage(paced);
        times.push(await grantAndIdentify(s.page));
        await s.close();
    }
    return median(times);
}

// Real identification frames from the emulator, repeated, through the module's receive path.
async function receivePath() {
    const emulator = await startEmulator({ args: ['--quiet'] });
    const link = await openPty(emulator.device);
    const reply = await new Promise((resolve) => {
        let got = Buffer.alloc(0);
        link.onData = (chunk) => {
            got = Buffer.concat([got, chunk]);
            if (got.includes(0xfb)) resolve(got.subarray(got.indexOf(0xbf), got.lastIndexOf(0xfb) + 1));
        };
        link.write(Buffer.from('AT+BIN:BF0005840BC6FB:\r', 'latin1'));
    });
    await link.close();
    await emulator.stop();
    const webBin = path.join(repoRoot, 'build/web/bin');
    const module = await require(path.join(webBin, 'travo-core-node.cjs'))({
        wasmBinary: await readFile(path.join(webBin, 'travo-core-node.wasm')),
    });
    const chunk = Buffer.concat(Array(Math.floor(65536 / reply.length)).fill(reply));
    const perChunk = Math.floor(65536 / reply.length);
    const before = module._travo_frames_received();
    const cpu = process.cpuUsage();
    const rounds = 300;
    for (let k = 0; k < rounds; k++) {
        module.HEAPU8.set(chunk, module._travo_buffer(chunk.length));
        module._travo_received(chunk.length, 0);
    }
    const used = process.cpuUsage(cpu);
    const frames = module._travo_frames_received() - before;
    if (frames !== rounds * perChunk) throw new Error(`${frames} frames of ${rounds * perChunk}`);
    return { frameBytes: reply.length, framesPerCpuSecond: frames / ((used.user + used.system) / 1e6) };
}

async function timed(action) {
    const start = performance.now();
    await action();
    return performance.now() - start;
}

function run(program, args, env) {
    return new Promise((resolve, reject) => {
        const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
        let stderr = '';
        child.stderr.on('data', (c) => { stderr += c; });
        child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${program} ${args.join(' ')}: ${stderr}`))));
    });
}

async function settingsFigures() {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-bench-'));
    const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, QT_QPA_PLATFORM: 'offscreen' };
    const tracker = spawn(path.join(bin, 'travo-emulator'), ['--com', '232', ...paced], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    await new Promise((resolve) => tracker.stdout.on('data', (c) => { if (/^ready$/m.test(String(c))) resolve(); }));
    const profile = path.join(dir, 'perfil.json');
    const cli = (...args) => run(path.join(bin, 'travo-cli'), ['--port', 'COM232', ...args], env);
    const desktop = { read: [], write: [] };
    for (let k = 0; k < 3; k++) {
        desktop.read.push(await timed(() => cli('read', '-o', profile)));
        desktop.write.push(await timed(() => cli('write', profile, '--confirm-apn-mode')));
    }
    await stopChild(tracker);

    const s = await openPage(paced);
    await grantAndIdentify(s.page);
    const inPage = { read: [], write: [] };
    const menu = async (item) => {
        await s.page.click('#btn-perfil');
        await s.page.click(`#${item}`);
        if (await s.page.isVisible('#ask[open]')) await s.page.click('#ask-yes');
        await s.page.waitForSelector('#FormResultadoPerfil[open]', { timeout: 60000 });
        await s.page.click('#result-close');
    };
    for (let k = 0; k < 3; k++) {
        inPage.read.push(await timed(() => menu('LerTodas')));
        inPage.write.push(await timed(() => menu('GravarTodas')));
    }
    await s.close();
    await rm(dir, { recursive: true, force: true });
    return {
        readMs: { page: median(inPage.read), desktop: median(desktop.read) },
        writeAllMs: { page: median(inPage.write), desktop: median(desktop.write) },
    };
}

// The page's core alone on the emulator's terminal, in Node, without the browser and the
// tests' bridge (which carries each chunk through the DevTools protocol): read all and write
// all with read-back, driven as the page drives them.
async function coreSettingsFigures() {
    const emulator = await startEmulator({ args: paced });
    const link = await openPty(emulator.device);
    const webBin = path.join(repoRoot, 'build/web/bin');
    const m = await require(path.join(webBin, 'travo-core-node.cjs'))({
        wasmBinary: await readFile(path.join(webBin, 'travo-core-node.wasm')),
    });
    let onTable = null;
    let records = null;
    const handle = (out) => {
        if (out.write) link.write(Buffer.from(out.write, 'hex'));
        if (out.records) records = { ...(records ?? {}), ...out.records };
        if (out.table && onTable) onTable(out.table);
    };
    const take = () => handle(JSON.parse(m.UTF8ToString(m._travo_take())));
    const command = (object) => {
        const text = Buffer.from(`${JSON.stringify(object)}\0`);
        const at = m._malloc(text.length);
        m.HEAPU8.set(text, at);
        m._travo_command(at, Date.now());
        m._free(at);
        take();
    };
    link.onData = (chunk) => {
        m.HEAPU8.set(chunk, m._travo_buffer(chunk.length));
        m._travo_received(chunk.length, Date.now());
        take();
    };
    const ticking = setInterval(() => { m._travo_tick(Date.now()); take(); }, 10);
    command({ cmd: 'opened', port: 'emulador' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const batch = (object) => new Promise((resolve) => {
        onTable = resolve;
        command(object);
    });
    const times = { read: [], write: [] };
    for (let k = 0; k < 3; k++) {
        times.read.push(await timed(() => batch({ cmd: 'readAll' })));
        const all = Object.entries(records).map(([identifier, values]) => ({
            identifier: Number(identifier), fields: values.map((v) => ({ text: v.text, on: v.on, second: !v.on })),
        }));
        times.write.push(await timed(() => batch({ cmd: 'writeAll', records: all, apnConfirmed: true })));
    }
    clearInterval(ticking);
    await link.close();
    await emulator.stop();
    return { read: median(times.read), write: median(times.write) };
}

// A full image (2614 packets) at 115200 bit/s: the page against travo-cli on the same paced
// emulator's bootloader.
async function updateFigures() {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-bench-'));
    const firmware = path.join(dir, 'firmware.bin');
    await (await import('node:fs/promises')).writeFile(firmware, (await import('node:crypto')).randomBytes(192 * 2614 - 10));
    const image = path.join(dir, 'imagem.bin');
    await run(path.join(bin, 'travo-image'), ['make', '--model', '37', '--version', '0x13', '--id', '7', '--time', '1700000000', firmware, '-o', image], process.env);
    const flags = ['--bootloader', '37', '--bl-write-time', '0', ...paced];
    const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, QT_QPA_PLATFORM: 'offscreen' };
    const tracker = spawn(path.join(bin, 'travo-emulator'), ['--com', '233', ...flags], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    await new Promise((resolve) => tracker.stdout.on('data', (c) => { if (/^ready$/m.test(String(c))) resolve(); }));
    const desktop = await timed(() => run(path.join(bin, 'travo-cli'), ['--port', 'COM233', 'update', image, '--baud', '115200'], env));
    await stopChild(tracker);

    const s = await openPage(flags);
    await s.page.click('#btn-port');
    await s.page.click('#MenuSerialEscolher');
    await s.page.waitForTimeout(1500);
    await s.page.keyboard.press('Control+Shift+A');
    await s.page.setInputFiles('#update-file', image);
    await s.page.waitForFunction(() => document.querySelector('#Label11').textContent === 'Pacotes: 2614');
    const inPage = await timed(async () => {
        await s.page.click('#Button3');
        await s.page.waitForFunction(() => document.querySelector('#Label3').textContent === 'Versão nova OK',
            null, { timeout: 600000 });
    });
    await s.close();
    await rm(dir, { recursive: true, force: true });
    return { page: inPage, desktop };
}

// All figures, or those named: node bench/web/figures.mjs [weight] [identify] [receive]
// [settings] [core] [update]
const wanted = new Set(process.argv.slice(2));
const want = (name) => wanted.size === 0 || wanted.has(name);
if (want('weight')) {
    const weight = await pageWeight();
    console.log(`first load: ${weight.files} files, ${(weight.raw / 1024).toFixed(1)} KB, ${(weight.gzipped / 1024).toFixed(1)} KB gzipped (target <= 400 KB)`);
}
if (want('identify')) {
    console.log(`first identification after the port is granted (median of 5, 115200 bit/s): ${(await firstIdentification()).toFixed(0)} ms (target <= 1000 ms)`);
}
if (want('receive')) {
    const receive = await receivePath();
    console.log(`wasm receive path: ${(receive.framesPerCpuSecond / 1e6).toFixed(2)} M frames per CPU-second (${receive.frameBytes}-byte frames; target >= 1 M)`);
}
if (want('settings')) {
    const settings = await settingsFigures();
    for (const [what, figures] of Object.entries(settings)) {
        console.log(`${what} in Chromium through the tests' bridge: page ${figures.page.toFixed(0)} ms, travo-cli ${figures.desktop.toFixed(0)} ms: ${(figures.page / figures.desktop).toFixed(2)}x (target <= 1.2x)`);
    }
}
if (want('core')) {
    const core = await coreSettingsFigures();
    console.log(`the page's core alone in Node, on the same paced emulator: read all ${core.read.toFixed(0)} ms, write all ${core.write.toFixed(0)} ms`);
}
if (want('update')) {
    const update = await updateFigures();
    console.log(`full image (2614 packets) at 115200 bit/s: page ${(update.page / 1000).toFixed(1)} s, travo-cli ${(update.desktop / 1000).toFixed(1)} s: ${(update.page / update.desktop).toFixed(2)}x (target <= 1.05x)`);
}
process.exit(0);
