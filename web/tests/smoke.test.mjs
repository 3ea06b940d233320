// The harness itself: the static server as users run it, the bridge between the page's
// transport and a pseudo-terminal, and a session on the real emulator. The page's own tests
// build on these; none of them needs the built page.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
    LOST_MESSAGE,
    launchBrowser,
    runningChildren,
    startSession,
    stopChild,
} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Every byte value, the terminal's special characters among them (CR, NL, XON/XOFF, ^C, ^D,
// ^Z, DEL), in a different order in each pass.
function allBytes(passes) {
    const out = Buffer.alloc(256 * passes);
    for (let p = 0; p < passes; ++p) {
        for (let i = 0; i < 256; ++i) {
            out[p * 256 + i] = (i * (2 * p + 1) + p) & 0xff;
        }
    }
    return out;
}

// The smallest WebAssembly module: magic and version.
const EMPTY_WASM = Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);

// A test site: a page whose module instantiates a wasm file as it streams in, as the real page
// does; beside the site a file that must never be served.
async function makeSite(t) {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-smoke-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const site = path.join(dir, 'site');
    await mkdir(path.join(site, 'm'), { recursive: true });
    const files = {
        'index.html': '<!doctype html><title>t</title><script type="module" src="m/mod.mjs"></script>',
        'm/mod.mjs': `import { ok } from '../app.js';
            WebAssembly.instantiateStreaming(fetch('../core.wasm'))
                .then(() => { window.wasmLoaded = ok; }, (e) => { window.wasmLoaded = String(e); });`,
        'app.js': 'export const ok = true;',
        'style.css': 'p {}',
        'data.json': '{}',
        'manifest.webmanifest': '{"name": "t"}',
        'core.wasm': EMPTY_WASM,
        'blob.bin': allBytes(2),
    };
    for (const [name, content] of Object.entries(files)) {
        await writeFile(path.join(site, name), content);
    }
    await writeFile(path.join(dir, 'secret.txt'), 'SECRET');
    await symlink(path.join(dir, 'secret.txt'), path.join(site, 'out.txt'));
    return site;
}

// A raw request: the path goes out exactly as written (no client-side clean-up of "..").
function get(url, rawPath) {
    const { hostname, port } = new URL(url);
    return new Promise((resolve, reject) => {
        http.get({ hostname, port, path: rawPath }, (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
        }).on('error', reject);
    });
}

test('serve.mjs, run as users run it, gives each file its type and bytes and never leaves its directory', async (t) => {
    const site = await makeSite(t);
    const server = spawn(process.execPath, [path.join(here, '..', 'serve.mjs'), site, '--port', '0'], {
        stdio: ['ignore', 'pipe', 'inherit'],
    });
    t.after(() => stopChild(server));
    const printed = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(String(d))));
    const match = /^http:\/\/localhost:(\d+)\/$/m.exec(printed);
    assert.ok(match, `printed: ${printed}`);
    const url = `http://127.0.0.1:${match[1]}/`;

    const served = [
        ['/', 200, 'text/html; charset=utf-8', 'index.html'],
        ['/app.js', 200, 'text/javascript; charset=utf-8', 'app.js'],
        ['/m/mod.mjs', 200, 'text/javascript; charset=utf-8', 'm/mod.mjs'],
        ['/core.wasm', 200, 'application/wasm', 'core.wasm'],
        ['/style.css', 200, 'text/css; charset=utf-8', 'style.css'],
        ['/data.json?v=2', 200, 'application/json; charset=utf-8', 'data.json'],
        ['/manifest.webmanifest', 200, 'application/manifest+json', 'manifest.webmanifest'],
        ['/blob.bin', 200, 'application/octet-stream', 'blob.bin'],
        ['/m/', 404],
        ['/missing.js', 404],
        ['/../secret.txt', 403],
        ['/%2e%2e/secret.txt', 403],
        ['/m/..%2f..%2fsecret.txt', 403],
        ['/m/%2E%2E%2Fsecret.txt', 403],
        ['/..%5csecret.txt', 403],
        ['/out.txt', 403],
        ['/%E0%A4%A', 403],
    ];
    for (const [rawPath, status, type, file] of served) {
        const res = await get(url, rawPath);
        assert.equal(res.status, status, rawPath);
        assert.ok(!res.body.includes('SECRET'), rawPath);
        if (type) {
            assert.equal(res.headers['content-type'], type, rawPath);
            assert.deepEqual(res.body, await readFile(path.join(site, file)), rawPath);
        }
    }
    const redirect = await get(url, '/m');
    assert.equal(redirect.status, 301);
    assert.equal(redirect.headers.location, '/m/');

    // Chromium runs a module only with a JavaScript type and compiles a streamed wasm only
    // with application/wasm.
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.wasmLoaded !== undefined);
    assert.equal(await page.evaluate(() => window.wasmLoaded), true);
});

// A pseudo-terminal whose other end is held by socat here, left as the kernel makes it (echo,
// canonical input, CR/NL translation, flow control): only the bridge's own settings can make
// bytes pass unchanged.
async function cookedPty(t) {
    const peer = spawn('socat', ['-d', '-d', 'PTY,wait-slave', 'STDIO'], { stdio: ['pipe', 'pipe', 'pipe'] });
    t.after(() => stopChild(peer));
    peer.stdin.on('error', () => {});
    const device = await new Promise((resolve, reject) => {
        let text = '';
        peer.stderr.on('data', (d) => {
            text += d;
            const found = /PTY is (\S+)/.exec(text);
            if (found) {
                resolve(found[1]);
            }
        });
        peer.once('exit', () => reject(new Error(`socat: ${text}`)));
    });
    const received = [];
    const events = new EventEmitter();
    peer.stdout.on('data', (d) => {
        received.push(d);
        events.emit('data');
    });
    return {
        device,
        write: (bytes) => peer.stdin.write(bytes),
        received: () => Buffer.concat(received),
        // Resolves once `n` bytes have come.
        waitFor: (n) =>
            new Promise((resolve) => {
                const check = () => {
                    if (Buffer.concat(received).length >= n) {
                        events.off('data', check);
                        resolve();
                    }
                };
                events.on('data', check);
                check();
            }),
    };
}

// In the page: a transport from the factory, opened, its bytes and losses collected in
// window.travoTest.
async function openTransport(page, name) {
    await page.evaluate(async (key) => {
        window.travoTest ??= {};
        const t = await window.travoTransportFactory();
        const entry = { transport: t, got: [], lost: [] };
        t.onData = (u8) => entry.got.push(...u8);
        t.onLost = (message) => entry.lost.push(message);
        await t.open();
        window.travoTest[key] = entry;
    }, name);
}

const pageWrite = (page, name, chunks) =>
    page.evaluate(async ([key, parts]) => {
        for (const part of parts) {
            await window.travoTest[key].transport.write(new Uint8Array(part));
        }
    }, [name, chunks.map((c) => [...c])]);

// What the page's transport `name` has received, once it has at least `n` bytes.
async function pageGot(page, name, n) {
    await page.waitForFunction(([key, count]) => window.travoTest[key].got.length >= count, [name, n]);
    return Buffer.from(await page.evaluate((key) => window.travoTest[key].got, name));
}

// The error text a call in the page fails with, or null.
const failure = (page, fn, arg) =>
    page.evaluate(async ([source, a]) => {
        try {
            await (0, eval)(source)(a);
            return null;
        } catch (error) {
            return error.message;
        }
    }, [fn.toString(), arg]);

test('the bridge carries every byte value both ways unchanged, and an adapter pulled and plugged in again', async (t) => {
    const site = await makeSite(t);
    const pty = await cookedPty(t);
    const s = await startSession({ t, device: pty.device, site });
    const { page, bridge } = s;

    await openTransport(page, 'first');
    assert.equal(typeof (await page.evaluate(() => window.travoTest.first.transport.info)), 'string');

    // Page to tracker, in writes of one byte, of odd sizes and of several kilobytes.
    const out = allBytes(24);
    const chunks = [out.subarray(0, 1), out.subarray(1, 256), out.subarray(256, 1280), out.subarray(1280)];
    await pageWrite(page, 'first', chunks);
    await pty.waitFor(out.length);
    assert.deepEqual(pty.received(), out);
    assert.deepEqual(bridge.sent(), out);

    // Tracker to page, in one burst larger than socat's buffer, so it arrives in many chunks.
    const back = allBytes(64);
    pty.write(back);
    assert.deepEqual(await pageGot(page, 'first', back.length), back);

    // Pulled: the page hears of it once, its transport is dead, the chooser finds nothing, and
    // what the tracker sends meanwhile is lost.
    await bridge.lose();
    assert.deepEqual(await page.evaluate(() => window.travoTest.first.lost), [LOST_MESSAGE]);
    assert.equal(await failure(page, () => window.travoTest.first.transport.write(new Uint8Array([1]))), LOST_MESSAGE);
    assert.match(await failure(page, () => window.travoTransportFactory()), /^NotFoundError/);
    const seen = [];
    const deliver = s.link.onData;
    s.link.onData = (chunk) => {
        seen.push(chunk);
        deliver(chunk);
    };
    pty.write(Buffer.from('while away'));
    await new Promise((resolve) => {
        const check = () => (Buffer.concat(seen).includes('while away') ? resolve() : setTimeout(check, 10));
        check();
    });

    // Plugged in again: the old transport stays dead, a new one carries bytes both ways.
    await bridge.comeBack();
    assert.equal(await failure(page, () => window.travoTest.first.transport.open()), LOST_MESSAGE);
    await openTransport(page, 'second');
    await pageWrite(page, 'second', [Buffer.from('\r\nback\x11\x13')]);
    await pty.waitFor(out.length + 8);
    assert.deepEqual(pty.received().subarray(out.length), Buffer.from('\r\nback\x11\x13'));
    pty.write(Buffer.from('\x03\x04\r\n'));
    assert.deepEqual(await pageGot(page, 'second', 4), Buffer.from('\x03\x04\r\n'));

    // Closed, the transport writes no more and the bridge knows it.
    await page.evaluate(() => window.travoTest.second.transport.close());
    assert.equal(bridge.isOpen, false);
    assert.match(await failure(page, () => window.travoTest.second.transport.write(new Uint8Array([1]))), /closed/);
    assert.deepEqual(s.pageErrors, []);
});

// Requests and replies as the emulator documents them: identification, and the APN command
// with the reply's code (the fourth byte of a frame: 0x06 acknowledgement, 0x15 rejection).
const IDENTIFY = 'AT+BIN:BF0005840BC6FB:\r';
const IDENTITY_REPLY = Buffer.from('bf000b036533a0dc8c501195fb', 'hex');
const APN = 'AT+CFG#apn,web,,#\r';

test('a session on the real emulator: its flags, its replies in the page, and nothing left running', async (t) => {
    const site = await makeSite(t);
    for (const { args, code, stored } of [
        { args: ['--pieces'], code: 0x06, stored: true },
        { args: ['--pieces', '--reject-writes'], code: 0x15, stored: false },
    ]) {
        const s = await startSession({ t, emulatorArgs: args, site });
        await openTransport(s.page, 'port');
        await pageWrite(s.page, 'port', [Buffer.from(IDENTIFY)]);
        assert.deepEqual(await pageGot(s.page, 'port', IDENTITY_REPLY.length), IDENTITY_REPLY, args.join(' '));

        await pageWrite(s.page, 'port', [Buffer.from(APN)]);
        const replies = await pageGot(s.page, 'port', IDENTITY_REPLY.length + 7);
        assert.equal(replies[IDENTITY_REPLY.length + 3], code, args.join(' '));
        if (stored) {
            assert.match(await s.emulator.waitForStored(4), /^04776562(00)+$/);
        }
        assert.equal(s.emulator.stored.length > 0, stored, args.join(' '));
        await s.close();
        assert.deepEqual(runningChildren(), []);
    }

    // The emulator hangs up its terminal and ends: to the page, the adapter is gone. (Should the
    // hang-up come before the page opens its port, the chooser already finds none.)
    const s = await startSession({ t, emulatorArgs: ['--hangup-after', '4'], site });
    const heard = await s.page.evaluate(async () => {
        try {
            const port = await window.travoTransportFactory();
            return await new Promise((resolve) => {
                setTimeout(() => resolve('no word of the hang-up'), 20000);
                port.onLost = resolve;
                port.open().catch((error) => resolve(error.message));
            });
        } catch (error) {
            return error.message;
        }
    });
    assert.match(heard, /^(NetworkError: The device has been lost\.|NotFoundError)/);
    assert.equal(s.bridge.lost, true);
    await s.close();

    // A session that fails half-way (no such site) ends the emulator and socat it had started.
    await assert.rejects(startSession({ t, site: path.join(site, 'none') }));
    assert.deepEqual(runningChildren(), []);
});
