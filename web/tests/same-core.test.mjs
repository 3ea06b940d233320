// The page's core and the desktop's are one code built twice: natively and as WebAssembly.
// Fed the same steps (commands, received bytes, moments), both must answer the same, byte for
// byte: a 32-bit size_t slip, an ABI mistake or a difference of the two standard libraries
// shows here. The steps come from a live session with the emulator (its faults on), from the
// fuzzers' receive and log corpora, and from hand-made edge cases.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { openPty, repoRoot, startEmulator } from './harness.mjs';

const require = createRequire(import.meta.url);
const webBin = process.env.TRAVO_WEB_BIN ?? path.join(repoRoot, 'build/web/bin');
const nativeScript = process.env.TRAVO_WEB_SCRIPT ?? path.join(repoRoot, 'build/default/bin/travo-web-script');

const hex = (bytes) => Buffer.from(bytes).toString('hex');

async function loadWasm() {
    const factory = require(path.join(webBin, 'travo-core-node.cjs'));
    const module = await factory({ wasmBinary: readFileSync(path.join(webBin, 'travo-core-node.wasm')) });
    const take = () => module.UTF8ToString(module._travo_take());
    const put = (bytes) => module.HEAPU8.set(bytes, module._travo_buffer(bytes.length));
    // One step of a script, as the native runner takes it; returns the answer's text.
    return (step) => {
        if (step.rx !== undefined) {
            const bytes = Buffer.from(step.rx, 'hex');
            put(bytes);
            module._travo_received(bytes.length, step.t);
        } else if (step.tick) {
            module._travo_tick(step.t);
        } else {
            if (step.file !== undefined) put(Buffer.from(step.file, 'hex'));
            const text = Buffer.from(`${JSON.stringify(step)}\0`, 'utf8');
            const at = module._malloc(text.length);
            module.HEAPU8.set(text, at);
            module._travo_command(at, step.t);
            module._free(at);
        }
        return take();
    };
}

function runNative(steps) {
    const run = spawnSync(nativeScript, [], {
        input: steps.map((s) => JSON.stringify(s)).join('\n') + '\n',
        maxBuffer: 256 * 1024 * 1024,
    });
    assert.equal(run.status, 0, run.stderr.toString());
    return run.stdout.toString().split('\n').slice(0, -1);
}

async function assertSameAnswers(steps) {
    const wasm = await loadWasm();
    const fromWasm = steps.map(wasm);
    const fromNative = runNative(steps);
    assert.equal(fromNative.length, steps.length);
    for (let k = 0; k < steps.length; k++) {
        if (fromWasm[k] !== fromNative[k]) {
            let at = 0;
            while (fromWasm[k][at] === fromNative[k][at]) at++;
            assert.fail(`step ${k} (${JSON.stringify(steps[k]).slice(0, 120)}) differs at ${at}:\n` +
                `  wasm:   ${fromWasm[k].slice(Math.max(0, at - 60), at + 60)}\n` +
                `  native: ${fromNative[k].slice(Math.max(0, at - 60), at + 60)}`);
        }
    }
    return fromWasm.map((text) => JSON.parse(text));
}

const T0 = Date.UTC(2026, 11, 14, 12, 0, 0);

// CRC-16/XMODEM, as the log's entries carry it.
function crc16(bytes) {
    let crc = 0;
    for (const byte of bytes) {
        crc ^= byte << 8;
        for (let bit = 0; bit < 8; bit++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
    return crc;
}

// A log of the desktop's format holding these status payloads.
function logOf(payloads) {
    const parts = [Buffer.from('TRAVOLOG\x00\x01\x00\x00', 'latin1')];
    payloads.forEach((payload, k) => {
        const head = Buffer.alloc(11);
        head[0] = 0xa5;
        head.writeBigUInt64BE(BigInt(T0 + 1000 * k), 1);
        head.writeUInt16BE(payload.length, 9);
        const covered = Buffer.concat([head, payload]);
        const crc = Buffer.alloc(2);
        crc.writeUInt16BE(crc16(covered));
        parts.push(covered, crc);
    });
    return Buffer.concat(parts);
}
const apnFields = (apn) => [{ text: apn }, { text: 'usuário' }, { text: 'senha' }];

test('a live session with the emulator, its replies dropped and corrupted, answers the same in both builds', async (t) => {
    const emulator = await startEmulator({ args: ['--seed', '7', '--drop', '0.1', '--corrupt-crc', '0.1', '--quiet'] });
    t.after(() => emulator.stop());
    const link = await openPty(emulator.device);
    t.after(() => link.close());
    const wasm = await loadWasm();
    const steps = [];
    const answers = [];
    let now = T0;
    const step = async (s) => {
        const full = { t: now, ...s };
        steps.push(full);
        const answer = JSON.parse(wasm(full));
        answers.push(answer);
        if (answer.write) await link.write(Buffer.from(answer.write, 'hex'));
    };
    link.onData = (chunk) => {
        // Received bytes join the script in the order they came.
        step({ rx: hex(chunk) });
    };
    const passTime = async (ms) => {
        for (let left = ms; left > 0; left -= 100) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            now += 100;
            await step({ tick: true });
        }
    };
    await step({ cmd: 'tables' });
    await step({ cmd: 'opened', port: 'emulador' });
    await passTime(1200);
    for (const page of [2, 3, 4, 5, 6, 9, 10, 11]) {
        await step({ cmd: 'read', page });
        await passTime(400);
    }
    await step({ cmd: 'read', page: 3, sub: 1 });
    await passTime(400);
    await step({ cmd: 'edit', page: 3 });
    await step({ cmd: 'write', page: 3, sub: 0, fields: apnFields('internet.operadora.com.br') });
    await passTime(600);
    await step({ cmd: 'debug', shown: true });
    await step({ cmd: 'record', on: true });
    await passTime(2500);
    await step({ cmd: 'record', on: false });
    await step({ cmd: 'debug', shown: false });
    await step({ cmd: 'lost' });
    await passTime(300);

    assert.ok(answers.some((a) => /^Modelo: /.test(a.panels?.['1'] ?? '')), 'the tracker was identified');
    assert.ok(answers.some((a) => a.debug), 'status records were shown');
    assert.ok(answers.some((a) => a.records), 'records were read');
    await assertSameAnswers(steps);
});

test('the receive corpora, the log corpora and awkward commands answer the same in both builds', async () => {
    const corpus = (name) => {
        const dir = path.join(repoRoot, 'fuzz/corpus', name);
        return readdirSync(dir).sort().map((file) => readFileSync(path.join(dir, file)));
    };
    const steps = [{ t: T0, cmd: 'opened', port: 'COM7' }];
    for (const bytes of corpus('receive')) {
        steps.push({ t: T0 + 10, rx: hex(bytes) });
        // The same bytes one at a time, and split in odd places.
        for (const b of bytes.subarray(0, 40)) steps.push({ t: T0 + 20, rx: hex([b]) });
    }
    for (const bytes of corpus('log')) {
        steps.push({ t: T0 + 30, cmd: 'replayOpen', file: hex(bytes) });
        for (let k = 1; k <= 4; k++) steps.push({ t: T0 + 30 + 1000 * k, tick: true });
        steps.push({ t: T0 + 5000, cmd: 'replayStop' });
    }
    // Status records whose every number is at its widest: dates past 2038 and 2106, where a
    // 32-bit time_t would wrap.
    steps.push({ t: T0 + 5500, cmd: 'replayOpen', file: hex(logOf([0xff, 0x80, 0x7f, 0x00].map((b) => Buffer.alloc(160, b)))) });
    for (let k = 1; k <= 5; k++) steps.push({ t: T0 + 5500 + 1000 * k, tick: true });
    steps.push(
        { t: T0 + 6000, cmd: 'replayOpen', file: '' },
        { t: T0 + 6000, cmd: 'replayOpen', file: hex(Buffer.from('not a log at all')) },
        { t: T0 + 6000, cmd: 'read', page: 99 },
        { t: T0 + 6000, cmd: 'read', page: '2' },
        { t: T0 + 6000, cmd: 'write', page: 2, sub: 5, fields: [{ text: 7 }, null, { text: '１２' }] },
        { t: T0 + 6000, cmd: 'write', page: 3, fields: apnFields('operação,#\u{1F600}') },
        { t: T0 + 6000, cmd: 'write', page: 3, sub: 1, fields: [{ on: true }], apnConfirmed: true },
        { t: T0 + 6000, cmd: 'nonsense' },
        { t: T0 + 6000, cmd: 'tab' },
        { t: T0 + 6000, rx: hex(Buffer.alloc(3000, 0xbf)) },
        { t: 0, tick: true },
        { t: Date.UTC(2037, 11, 31, 23, 59, 59), tick: true },
    );
    const answers = await assertSameAnswers(steps);
    assert.ok(answers.some((a) => a.replay?.active === true), 'a log was played');
    assert.ok(answers.some((a) => /2106/.test(a.debug?.labels?.LabelStatusAba1_12?.text ?? '')), 'a date past 2106 was shown');
    assert.ok(answers.some((a) => a.messages?.length), 'a bad log was refused with a message');
});
