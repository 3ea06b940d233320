// The Perfil menu in the page, and its files shared with the desktop: a profile saved by the
// page is what travo-cli (the desktop's code) saves for the same tracker, byte for byte but
// for the moment it was read, and each opens, compares and writes with the other's files.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { repoRoot, startSession, stopChild } from './harness.mjs';

const bin = path.join(repoRoot, 'build/default/bin');

// A second emulator, registered as a COM port for travo-cli in a runtime folder of its own.
async function startCliTracker(dir) {
    const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, QT_QPA_PLATFORM: 'offscreen' };
    const child = spawn(path.join(bin, 'travo-emulator'), ['--com', '231', '--quiet'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.setEncoding('utf8');
    await new Promise((resolve, reject) => {
        child.stdout.on('data', (chunk) => {
            out += chunk;
            if (/^ready$/m.test(out)) resolve();
        });
        child.once('exit', () => reject(new Error(`emulator ended: ${out}`)));
    });
    const cli = (...args) => new Promise((resolve) => {
        const run = spawn(path.join(bin, 'travo-cli'), ['--port', 'COM231', ...args], { env });
        let stdout = '';
        let stderr = '';
        run.stdout.on('data', (c) => { stdout += c; });
        run.stderr.on('data', (c) => { stderr += c; });
        run.on('exit', (code) => resolve({ code, stdout, stderr }));
    });
    return { child, cli, output: () => out };
}

const withoutReadAt = (text) => text.replace(/^ *"readAt": "[^"]*",?\n/m, '');

async function perfil(page, item) {
    await page.click('#btn-perfil');
    await page.click(`#${item}`);
}

async function resultTable(page) {
    await page.waitForSelector('#FormResultadoPerfil[open]', { timeout: 30000 });
    const table = await page.evaluate(() => ({
        title: document.querySelector('#result-title').textContent,
        summary: document.querySelector('#LabelResumo').textContent,
        rows: [...document.querySelectorAll('#TabelaResultado tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)),
        status: document.querySelector('#LabelStatusCmd').textContent,
        colour: getComputedStyle(document.querySelector('#LabelStatusCmd')).color,
    }));
    await page.click('#result-close');
    return table;
}

async function download(page, item, dir) {
    const downloading = page.waitForEvent('download');
    await perfil(page, item);
    const file = await downloading;
    const target = path.join(dir, file.suggestedFilename());
    await file.saveAs(target);
    return target;
}

test('profiles pass between the page and the desktop\'s code both ways', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-profile-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const tracker = await startCliTracker(dir);
    t.after(() => stopChild(tracker.child));

    const s = await startSession({ t });
    const { page } = s;
    await page.addInitScript(() => { delete window.showSaveFilePicker; });
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
    await page.waitForFunction(() => /^Modelo: /.test(document.querySelector('#StatusBarPanel1').textContent));

    // Read all: nine records, each "lido".
    await perfil(page, 'LerTodas');
    const read = await resultTable(page);
    assert.equal(read.title, 'Ler todas as configurações');
    assert.equal(read.rows.length, 9);
    assert.equal(read.summary, '9 de 9 registros lidos.');
    assert.equal(read.status, '9 DE 9 REGISTROS LIDOS.');
    assert.equal(read.colour, 'rgb(0, 128, 0)');

    // Saved by the page and by travo-cli from a tracker holding the same: the same file.
    const fromPage = await download(page, 'SalvarPerfil', dir);
    assert.equal(path.basename(fromPage), 'Perfil_1234567.json');
    assert.equal(await page.textContent('#LabelStatusCmd'), 'PERFIL SALVO');
    const fromCli = path.join(dir, 'cli.json');
    const readByCli = await tracker.cli('read', '-o', fromCli);
    assert.equal(readByCli.code, 0, readByCli.stderr);
    const pageText = await readFile(fromPage, 'utf8');
    assert.equal(withoutReadAt(pageText), withoutReadAt(await readFile(fromCli, 'utf8')));
    assert.match(pageText, /"readAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"/);

    // The desktop's code compares with the page's file, and writes one the page changed.
    assert.equal((await tracker.cli('compare', fromPage)).code, 0);
    await page.click('#BtnEditar2');
    await page.locator('#TabSheet2 input[type="text"]').first().fill('77');
    const changed = await download(page, 'SalvarPerfil', dir);
    const written = await tracker.cli('write', changed, '--confirm-apn-mode');
    assert.equal(written.code, 0, written.stderr + written.stdout);
    // The emulator's line of the record stored may reach this process after travo-cli ended.
    for (let waited = 0; !/^record 2 020000004D/m.test(tracker.output()) && waited < 5000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.match(tracker.output(), /^record 2 020000004D/m);

    // The desktop's file, read from its tracker after that write, opens in the page, which
    // compares it with its own tracker and writes it there.
    const changedByCli = path.join(dir, 'cli-changed.json');
    assert.equal((await tracker.cli('read', '-o', changedByCli)).code, 0);
    await page.setInputFiles('#profile-file', changedByCli);
    // The file is read by the page when the browser hands it over.
    await page.waitForFunction(() => document.querySelector('#LabelStatusCmd').textContent.startsWith('PERFIL ABERTO'));
    assert.equal(await page.textContent('#LabelStatusCmd'), 'PERFIL ABERTO: 9 REGISTROS EM EDIÇÃO');
    assert.equal(await page.isDisabled('#BtnGravar2'), false);
    assert.equal(await page.locator('#TabSheet2 input[type="text"]').first().inputValue(), '77');
    await perfil(page, 'CompararPerfil');
    const differs = await resultTable(page);
    assert.equal(differs.title, 'Comparar com o equipamento');
    assert.equal(differs.summary, '1 campos diferem do perfil.');
    assert.equal(differs.status, 'EQUIPAMENTO DIFERENTE DO PERFIL');
    assert.equal(differs.rows.length, 1);
    assert.equal(differs.rows[0][1], '77');
    assert.notEqual(differs.rows[0][2], '77');

    await perfil(page, 'GravarTodas');
    if (await page.isVisible('#ask[open]')) await page.click('#ask-yes');
    const writeAll = await resultTable(page);
    assert.equal(writeAll.summary, '9 de 9 registros gravados e verificados.');
    assert.ok(writeAll.rows.every((row) => row[1] === 'gravado e verificado'), JSON.stringify(writeAll.rows));
    await perfil(page, 'CompararPerfil');
    const same = await resultTable(page);
    assert.equal(same.status, 'EQUIPAMENTO IGUAL AO PERFIL');
    assert.deepEqual(same.rows, []);

    // A file that is not a profile changes nothing.
    const bad = path.join(dir, 'bad.json');
    await writeFile(bad, '{"format": "travo-configurador-perfil", "version": 1, "records": [');
    await page.setInputFiles('#profile-file', bad);
    await page.waitForSelector('#message[open]');
    assert.match(await page.textContent('#message-text'), /^O perfil não foi aberto; nada mudou\.\n/);
    assert.deepEqual(s.pageErrors, []);
});
