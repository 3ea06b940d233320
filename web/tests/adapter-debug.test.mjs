// The adapter pulled out and put back, and the diagnostics: status twice a second, a session
// recorded to a log file of the desktop's format, and that file played back.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startSession } from './harness.mjs';

const IDENTIFIED = /^Modelo: /;

async function openPort(page) {
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
    await page.waitForFunction((re) => new RegExp(re).test(document.querySelector('#StatusBarPanel1').textContent),
        IDENTIFIED.source, { timeout: 8000 });
}

test('the adapter pulled out says so once, ends the request in flight, and comes back without a reload', async (t) => {
    const s = await startSession({ t });
    const { page, bridge } = s;
    await openPort(page);
    await page.click('#BtnLer2');
    await bridge.lose();
    await page.waitForSelector('#message[open]');
    assert.equal(await page.textContent('#message-caption'), 'Erro');
    assert.equal(await page.textContent('#message-text'),
        'Erro ao tentar ler da porta.\nO adaptador (emulador) foi desconectado.');
    await page.click('#message-ok');
    // One message only, the panels emptied, the port menu offers opening again.
    await page.waitForTimeout(300);
    assert.equal(await page.$eval('#message', (d) => d.open), false);
    assert.equal(await page.textContent('#StatusBarPanel1'), '');
    assert.equal(await page.textContent('#StatusBarPanel2'), '');
    assert.equal(await page.isDisabled('#MenuSerialEscolher'), false);
    assert.equal(await page.isDisabled('#btn-debug'), true);
    // The read in flight is forgotten: no red time-out 3 s later.
    const before = await page.textContent('#LabelStatusCmd');
    await page.waitForTimeout(3300);
    assert.equal(await page.textContent('#LabelStatusCmd'), before);
    assert.equal(await page.isHidden('#reopen'), true);

    await bridge.comeBack();
    await page.waitForSelector('#reopen', { state: 'visible' });
    assert.match(await page.textContent('#reopen-text'), /foi conectado de novo/);
    await page.click('#btn-reopen');
    await page.waitForFunction(() => /^Modelo: /.test(document.querySelector('#StatusBarPanel1').textContent),
        null, { timeout: 8000 });
    assert.equal(await page.textContent('#StatusBarPanel2'), 'Porta: emulador');
    assert.deepEqual(s.pageErrors, []);
});

test('Debug shows the status twice a second, records it to a log and plays the log back', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-log-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const s = await startSession({ t });
    const { page, bridge } = s;
    // The download path: the recording is offered as a file when it stops.
    await page.addInitScript(() => { delete window.showSaveFilePicker; });
    await page.reload();
    await openPort(page);
    await page.click('#btn-debug');
    await page.waitForFunction(() => document.querySelector('#LabelStatusAba1_3')?.textContent !== '');
    assert.equal(await page.textContent('#LabelStatusAba1_3'), '1234567');

    // Status requests go out every half second while Debug is shown; the identification's
    // polling stands aside meanwhile.
    const statusLine = Buffer.from('AT+BIN:BF000583', 'latin1');
    const identificationLine = Buffer.from('AT+BIN:BF000584', 'latin1');
    const count = (bytes, what) => {
        let n = 0;
        for (let at = bytes.indexOf(what); at >= 0; at = bytes.indexOf(what, at + 1)) n++;
        return n;
    };
    const start = count(bridge.sent(), statusLine);
    const identifications = count(bridge.sent(), identificationLine);
    await page.waitForTimeout(3000);
    const requests = count(bridge.sent(), statusLine) - start;
    assert.ok(requests >= 3 && requests <= 7, `${requests} status requests in 3 s`);
    assert.equal(count(bridge.sent(), identificationLine), identifications);

    await page.check('#CheckBoxLog');
    const name = await page.textContent('#NomeArq');
    assert.match(name, /^LogRastreador_001234567_\d{8}_\d{6}\.bin$/);
    await page.waitForTimeout(2000);
    const downloading = page.waitForEvent('download');
    await page.uncheck('#CheckBoxLog');
    const download = await downloading;
    assert.equal(download.suggestedFilename(), name);
    const file = path.join(dir, name);
    await download.saveAs(file);
    const log = await readFile(file);
    assert.equal(log.subarray(0, 8).toString('latin1'), 'TRAVOLOG');
    // Entries of 160-byte status records: 11 + 160 + 2 bytes each.
    const entries = (log.length - 12) / 173;
    assert.ok(Number.isInteger(entries) && entries >= 3, `${log.length} bytes`);

    // Played back: the tabs show the log, the counter counts its messages, and it ends.
    await page.setInputFiles('#log-file', file);
    await page.waitForSelector('#replay-controls', { state: 'visible' });
    assert.equal(await page.textContent('#Lerarquivogerado1'), 'Parar leitura');
    await page.waitForFunction((n) => document.querySelector('#Label548').textContent === `Total msg: ${n}`,
        entries, { timeout: 5000 + 1000 * entries });
    await page.waitForSelector('#replay-controls', { state: 'hidden', timeout: 5000 });
    assert.equal(await page.textContent('#Lerarquivogerado1'), 'Ler arquivo de log gerado');

    // A file that is not a log is refused with the desktop's message.
    const junk = path.join(dir, 'junk.bin');
    await (await import('node:fs/promises')).writeFile(junk, 'not a log');
    await page.setInputFiles('#log-file', junk);
    await page.waitForSelector('#message[open]');
    assert.notEqual(await page.textContent('#message-text'), '');
    assert.deepEqual(s.pageErrors, []);
});
