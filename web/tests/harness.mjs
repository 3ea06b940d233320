// The page's tests run on this: the real tracker emulator on a pseudo-terminal, the terminal
// bridged to Node by socat, the built page served by serve.mjs, and Debian's Chromium driven by
// playwright-core with a transport (bridge-transport.js) that carries the page's serial bytes to
// the emulator and back. See README.md beside this file.
//
//   const s = await startSession({ t, emulatorArgs: ['--drop', '0.2'] });
//   await s.page.click('#btn-port');
//   ...
//   await s.bridge.lose(); await s.bridge.comeBack();
//
// Everything a session starts is ended by s.close(), which `t` (a node:test context) runs after
// the test whatever its outcome, and which a process exit runs as a last resort.

import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { serve } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const LOST_MESSAGE = 'NetworkError: The device has been lost.';

// Overridable for a build elsewhere.
export const emulatorPath =
    process.env.TRAVO_EMULATOR ?? path.join(repoRoot, 'build/default/bin/travo-emulator');
export const defaultSite = process.env.TRAVO_WEB_SITE ?? path.join(repoRoot, 'build/web/site');
export const chromiumPath = process.env.TRAVO_CHROMIUM ?? '/usr/bin/chromium';

const DEFAULT_DEADLINE_MS = 10000;

// Children still running, killed when the test process exits without having closed them.
const running = new Set();
process.on('exit', () => {
    for (const child of running) {
        try {
            child.kill('SIGKILL');
        } catch {
            // already gone
        }
    }
});

// The emulators and socat processes started here that have not exited yet.
export function runningChildren() {
    return [...running];
}

function track(child) {
    running.add(child);
    child.once('exit', () => running.delete(child));
    return child;
}

function exited(child) {
    return child.exitCode !== null || child.signalCode !== null;
}

// Ends a child: SIGTERM, then SIGKILL if it is still there after `graceMs`; resolves once it
// has exited.
export async function stopChild(child, graceMs = 3000) {
    if (!child || exited(child)) {
        return;
    }
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
    await gone;
    clearTimeout(timer);
}

// Waits for `check()` to be true, re-checking whenever `emitter` emits `event` (a name or a
// list of names); rejects with `what` after the deadline.
function waitUntil(emitter, event, check, what, deadlineMs) {
    const names = [event].flat();
    if (check()) {
        return Promise.resolve();
    }
    return new Promise((resolve, reject) => {
        const onEvent = () => {
            if (check()) {
                finish();
                resolve();
            }
        };
        const timer = setTimeout(() => {
            finish();
            reject(new Error(`timed out after ${deadlineMs} ms waiting for ${what}`));
        }, deadlineMs);
        const finish = () => {
            clearTimeout(timer);
            names.forEach((name) => emitter.off(name, onEvent));
        };
        names.forEach((name) => emitter.on(name, onEvent));
    });
}

// Collects a stream's text (its last `limit` characters) for messages after a failure.
function keepText(stream, limit = 256 * 1024) {
    const kept = { text: '' };
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
        kept.text = (kept.text + chunk).slice(-limit);
    });
    return kept;
}

// The tracker emulator, started without a COM link. Its standard output lines are kept:
// `device` (the pseudo-terminal), `records` (identifier -> upper-case hex, the latest of each),
// `stored` (the "record" lines after "ready", i.e. writes carried out) and `lines`.
export async function startEmulator({ args = [], deadlineMs = DEFAULT_DEADLINE_MS } = {}) {
    const runtimeDir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-emu-'));
    const child = track(
        spawn(emulatorPath, ['--no-register', ...args], {
            env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
            stdio: ['ignore', 'pipe', 'pipe'],
        }),
    );
    const stderr = keepText(child.stderr);
    const takenStored = new Map();
    const emulator = {
        child,
        device: null,
        ready: false,
        lines: [],
        records: new Map(),
        stored: [],
        stderrText: () => stderr.text,
        // Resolves with the first line (past or future) for which `match(line)` is true.
        waitForLine(match, ms = DEFAULT_DEADLINE_MS) {
            let found;
            return waitUntil(
                child.stdout,
                'line',
                () => (found = emulator.lines.find(match)) !== undefined,
                'a line from the emulator',
                ms,
            ).then(() => found);
        },
        // Resolves with the hex of the next record `id` stored by a write (after "ready"): the
        // first such not yet taken by an earlier call.
        async waitForStored(id, ms = DEFAULT_DEADLINE_MS) {
            const prefix = `record ${id} `;
            const taken = takenStored.get(id) ?? 0;
            let found;
            await waitUntil(child.stdout, 'line',
                () => (found = emulator.stored.filter((l) => l.startsWith(prefix))[taken]) !== undefined,
                `a write of record ${id}`, ms);
            takenStored.set(id, taken + 1);
            return found.slice(prefix.length);
        },
        async stop() {
            await stopChild(child);
            await rm(runtimeDir, { recursive: true, force: true });
        },
    };
    let partial = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        partial += chunk;
        let newline;
        while ((newline = partial.indexOf('\n')) >= 0) {
            const line = partial.slice(0, newline);
            partial = partial.slice(newline + 1);
            emulator.lines.push(line);
            const record = /^record (\d+) ([0-9A-F]*)$/.exec(line);
            if (line === 'ready') {
                emulator.ready = true;
            } else if (line.startsWith('device ')) {
                emulator.device = line.slice(7);
            } else if (record) {
                emulator.records.set(Number(record[1]), record[2]);
                if (emulator.ready) {
                    emulator.stored.push(line);
                }
            }
            child.stdout.emit('line', line);
        }
    });
    const failed = new Promise((_, reject) => {
        child.once('error', reject);
        child.once('exit', (code, signal) =>
            reject(new Error(`travo-emulator ended (${code ?? signal}) before "ready": ${stderr.text}`)),
        );
    });
    try {
        await Promise.race([
            waitUntil(child.stdout, 'line', () => emulator.ready, 'the emulator to be ready', deadlineMs),
            failed,
        ]);
    } catch (error) {
        await emulator.stop();
        throw error;
    }
    failed.catch(() => {});
    return emulator;
}

// A pseudo-terminal's far end (the slave a tool opens), reached through socat: its standard
// output carries the bytes that arrive, its standard input the bytes to send. The line is made
// raw (no echo, no CR/NL translation, no flow-control or signal characters) before any byte
// passes. onData(buffer) gets each chunk; onEnd() is called if socat ends on its own (the
// terminal hung up).
export async function openPty(device, { deadlineMs = DEFAULT_DEADLINE_MS } = {}) {
    const child = track(
        spawn('socat', ['-d', '-d', `FILE:${device},raw,echo=0`, 'STDIO'], {
            stdio: ['pipe', 'pipe', 'pipe'],
        }),
    );
    const stderr = keepText(child.stderr);
    let closing = false;
    const link = {
        child,
        onData: null,
        onEnd: null,
        stderrText: () => stderr.text,
        write(bytes) {
            return new Promise((resolve, reject) => {
                if (exited(child) || !child.stdin.writable) {
                    reject(new Error('the pseudo-terminal link has ended'));
                    return;
                }
                child.stdin.write(bytes, (error) => (error ? reject(error) : resolve()));
            });
        },
        async close() {
            closing = true;
            child.stdin.end();
            await stopChild(child);
        },
    };
    child.stdin.on('error', () => {});  // a write after socat ended fails through its callback
    child.stdout.on('data', (chunk) => link.onData?.(chunk));
    child.once('exit', () => {
        if (!closing) {
            link.onEnd?.();
        }
    });
    // socat sets the line's options before its transfer loop and says when the loop starts.
    try {
        await Promise.race([
            waitUntil(child.stderr, 'data', () => stderr.text.includes('starting data transfer loop'),
                `socat on ${device}`, deadlineMs),
            new Promise((_, reject) => {
                child.once('error', reject);
                child.once('exit', () => reject(new Error(`socat on ${device} ended: ${stderr.text}`)));
            }),
        ]);
    } catch (error) {
        await link.close();
        throw error;
    }
    return link;
}

export async function launchBrowser() {
    const args = ['--disable-dev-shm-usage'];
    if (process.getuid?.() === 0) {
        args.push('--no-sandbox');  // Chromium's sandbox refuses to run as root
    }
    return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// Connects a page's bridge transports to a pseudo-terminal link: installs the bindings and the
// init script (before the page loads). Only the transport the page has open gets the bytes
// that arrive; with none open they are lost, as on a closed serial port. Returns the bridge:
//   lose()      the adapter is pulled: the open transport's onLost is called, writes fail,
//               the page's factory finds no port; bytes from the tracker are dropped
//   comeBack()  it is plugged in again: the factory gives a working transport again
//   sent()      every byte the page has written so far, as one Buffer
//   received()  every byte handed to the page so far
//   isOpen, lost
export async function attachBridge(page, link) {
    let openId = null;
    let lost = false;
    const sentChunks = [];
    const receivedChunks = [];
    const events = new EventEmitter();

    // Deliveries go one at a time, in order, those waiting meanwhile merged into one.
    let waiting = [];
    let pumping = false;
    const pump = async () => {
        if (pumping) {
            return;
        }
        pumping = true;
        while (waiting.length > 0 && openId !== null && !page.isClosed()) {
            const bytes = Buffer.concat(waiting);
            waiting = [];
            const id = openId;
            try {
                await page.evaluate(([to, b64]) => window.travoBridgeDeliver?.(to, b64), [id, bytes.toString('base64')]);
                receivedChunks.push(bytes);
                events.emit('received');
            } catch {
                // The page went away or navigated: these bytes had nobody to go to.
            }
        }
        waiting = [];
        pumping = false;
    };
    link.onData = (chunk) => {
        if (openId !== null && !lost) {
            waiting.push(chunk);
            pump();
        }
    };

    const pageToken = (id) => String(id).split('-')[0];
    await page.exposeBinding('travoBridgeControl', (_source, op, id) => {
        if (op === 'open') {
            if (lost) {
                return 'NetworkError: Failed to open serial port.';
            }
            // A reload or another document forgets the old page's open port, as a browser does.
            if (openId !== null && pageToken(openId) === pageToken(id)) {
                return 'InvalidStateError: The port is already open.';
            }
            openId = id;
            waiting = [];
            events.emit('state');
        } else if (op === 'close' && openId === id) {
            openId = null;
            events.emit('state');
        }
        return null;
    });
    await page.exposeBinding('travoBridgeWrite', async (_source, id, b64) => {
        if (lost) {
            return LOST_MESSAGE;
        }
        if (id !== openId) {
            return 'InvalidStateError: The port is closed.';
        }
        const bytes = Buffer.from(b64, 'base64');
        try {
            await link.write(bytes);
        } catch (error) {
            return `NetworkError: ${error.message}`;
        }
        sentChunks.push(bytes);
        events.emit('sent');
        return null;
    });
    await page.addInitScript({ path: path.join(here, 'bridge-transport.js') });

    const bridge = {
        get isOpen() {
            return openId !== null;
        },
        get lost() {
            return lost;
        },
        sent: () => Buffer.concat(sentChunks),
        received: () => Buffer.concat(receivedChunks),
        // Resolve once `check(bridge)` holds, re-checked at every change.
        waitFor(check, what = 'the bridge', ms = DEFAULT_DEADLINE_MS) {
            return waitUntil(events, ['sent', 'received', 'state'], () => check(bridge), what, ms);
        },
        waitForSent(bytes, ms) {
            const want = Buffer.from(bytes);
            return bridge.waitFor((b) => b.sent().includes(want), `the page to send ${want.toString('hex')}`, ms);
        },
        async lose(message = LOST_MESSAGE) {
            lost = true;
            openId = null;
            waiting = [];
            events.emit('state');
            if (!page.isClosed()) {
                await page.evaluate((text) => window.travoBridgeLose?.(text), message);
            }
        },
        async comeBack() {
            lost = false;
            events.emit('state');
            if (!page.isClosed()) {
                await page.evaluate(() => window.travoBridgeComeBack?.());
            }
        },
    };
    // The terminal hung up (the emulator ended, --hangup-after): the adapter is gone for good.
    link.onEnd = () => {
        bridge.lose().catch(() => {});
    };
    return bridge;
}

// A whole session: the emulator (given `emulatorArgs`), its terminal bridged, `site` served
// (default build/web/site) and a page opened on `pagePath` (default "/") in a fresh Chromium.
// With `device` instead, the bridge goes to that pseudo-terminal and no emulator is started.
// With `t`, a node:test context, close() runs after the test however it ends.
// Returns { page, browser, emulator, link, bridge, server, url, pageErrors, console, close() }.
export async function startSession({
    t,
    emulatorArgs = [],
    device,
    site = defaultSite,
    pagePath = '/',
    goto = true,
} = {}) {
    const cleanups = [];
    let closed = false;
    const session = {
        emulator: null,
        pageErrors: [],
        console: [],
        async close() {
            if (closed) {
                return;
            }
            closed = true;
            const errors = [];
            for (const cleanup of cleanups.reverse()) {
                try {
                    await cleanup();
                } catch (error) {
                    errors.push(error);
                }
            }
            if (errors.length > 0) {
                throw errors[0];
            }
        },
    };
    t?.after(() => session.close());
    try {
        if (device === undefined) {
            session.emulator = await startEmulator({ args: emulatorArgs });
            cleanups.push(() => session.emulator.stop());
            device = session.emulator.device;
        }
        session.link = await openPty(device);
        cleanups.push(() => session.link.close());

        session.server = await serve(site);
        cleanups.push(() => session.server.close());
        session.url = session.server.url;

        session.browser = await launchBrowser();
        cleanups.push(() => session.browser.close());
        const context = await session.browser.newContext();
        session.page = await context.newPage();
        session.page.on('pageerror', (error) => session.pageErrors.push(error));
        session.page.on('console', (message) => session.console.push(`${message.type()}: ${message.text()}`));
        session.bridge = await attachBridge(session.page, session.link);
        if (goto) {
            await session.page.goto(new URL(pagePath, session.url).href);
        }
    } catch (error) {
        await session.close().catch(() => {});
        throw error;
    }
    return session;
}

// The page's test script, as text, for tests that build pages of their own.
export async function bridgeScript() {
    return readFile(path.join(here, 'bridge-transport.js'), 'utf8');
}
