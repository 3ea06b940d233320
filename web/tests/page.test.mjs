// The page in Chromium against the real emulator, through the bridged transport: what a
// technician sees and does on the main window and its tabs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startSession } from './harness.mjs';

const IDENTIFIED = /^Modelo: .+ {2}- {2}Versão: V\d+\.\d\d - \(\w+\) {2}- {2}Serial: -?\d+$/;

async function openPort(page) {
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
}

async function textOf(page, selector) {
    return page.$eval(selector, (node) => node.textContent);
}

async function waitForText(page, selector, expected, timeout = 8000) {
    const pattern = expected instanceof RegExp;
    await page.waitForFunction(
        ([sel, want, isPattern]) => {
            const text = document.querySelector(sel)?.textContent ?? '';
            return isPattern ? new RegExp(want).test(text) : text === want;
        },
        [selector, pattern ? expected.source : expected, pattern],
        { timeout },
    );
}

test('the port opens, the tracker is identified and a tab is read, edited, written and read back', async (t) => {
    const s = await startSession({ t });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED);
    assert.equal(await textOf(page, '#StatusBarPanel2'), 'Porta: emulador');
    assert.match(await textOf(page, '#StatusBarPanel0'), / de .* - {2}\d\d:\d\d:\d\d$/);

    await page.click('#BtnLer2');
    await page.waitForFunction(() => document.querySelector('#TabSheet2 input[type="text"]').value !== '');
    const interval = page.locator('#TabSheet2 input[type="text"]').first();
    const read = await interval.inputValue();
    assert.match(read, /^\d+$/);
    assert.equal(await interval.isDisabled(), true);

    await page.click('#BtnEditar2');
    assert.equal(await interval.isDisabled(), false);
    assert.equal(await page.isDisabled('#BtnGravar2'), false);
    const changed = String(Number(read) === 60 ? 90 : 60);
    await interval.fill(changed);
    await page.click('#BtnGravar2');
    await waitForText(page, '#LabelStatusCmd', 'COMANDO RECEBIDO COM SUCESSO');
    assert.equal(await page.$eval('#LabelStatusCmd', (n) => getComputedStyle(n).color), 'rgb(0, 128, 0)');

    assert.equal(await interval.isDisabled(), true);
    await page.click('#BtnLimpar2');
    assert.equal(await interval.inputValue(), '');
    await page.click('#BtnLer2');
    await page.waitForFunction(() => document.querySelector('#TabSheet2 input[type="text"]').value !== '');
    assert.equal(await interval.inputValue(), changed);
    assert.deepEqual(s.pageErrors, []);
});

test('values the pages\' rules refuse are refused with the desktop\'s messages', async (t) => {
    const s = await startSession({ t });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED);
    await page.click('#BtnEditar2');
    const field = page.locator('#TabSheet2 input[type="text"]').first();
    for (const [typed, caption, message] of [
        ['1x', 'Configurador TRAVO-MICRO', "'1x' is not a valid integer value."],
        ['0', 'Erro', 'Valor fora da faixa especificada.'],
    ]) {
        await field.fill(typed);
        await page.click('#BtnGravar2');
        await page.waitForSelector('#message[open]');
        assert.equal(await textOf(page, '#message-caption'), caption, typed);
        assert.equal(await textOf(page, '#message-text'), message, typed);
        await page.click('#message-ok');
        assert.equal(await page.$eval('#message', (d) => d.open), false);
        // The field at fault has the focus, and the tracker was asked nothing.
        assert.equal(await page.evaluate(() => document.activeElement.id), await field.getAttribute('id'));
        assert.equal(await textOf(page, '#LabelStatusCmd'), '');
    }
});

test('a tracker that stops answering: the request says so in red after 3 s and the identification goes', async (t) => {
    const silentAfterMs = 6000;
    const started = Date.now();
    const s = await startSession({ t, emulatorArgs: ['--silent-after', String(silentAfterMs / 1000)] });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED, silentAfterMs);
    // The emulator went silent at the latest this long after this test started it.
    await page.waitForTimeout(Math.max(0, started + silentAfterMs + 200 - Date.now()));
    await page.click('#BtnLer2');
    assert.equal(await textOf(page, '#LabelStatusCmd'), 'AGUARDANDO RESPOSTA DO EQUIPAMENTO...');
    await waitForText(page, '#LabelStatusCmd', 'O EQUIPAMENTO NÃO RESPONDEU AO COMANDO', 6000);
    assert.equal(await page.$eval('#LabelStatusCmd', (n) => getComputedStyle(n).color), 'rgb(255, 0, 0)');
    await waitForText(page, '#StatusBarPanel1', '', 12000);
});

test('a tracker that rejects writes: the page says so in red and shows what the tracker holds', async (t) => {
    const s = await startSession({ t, emulatorArgs: ['--reject-writes'] });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED);
    await page.click('#BtnLer2');
    const field = page.locator('#TabSheet2 input[type="text"]').first();
    await page.waitForFunction(() => document.querySelector('#TabSheet2 input[type="text"]').value !== '');
    const held = await field.inputValue();
    await page.click('#BtnEditar2');
    await field.fill(held === '30' ? '31' : '30');
    // Every text the status line shows, with its colour: the red one lasts until the read back.
    await page.evaluate(() => {
        const label = document.querySelector('#LabelStatusCmd');
        window.shown = [];
        new MutationObserver(() => window.shown.push([label.textContent, getComputedStyle(label).color]))
            .observe(label, { childList: true, characterData: true, subtree: true, attributes: true });
    });
    await page.click('#BtnGravar2');
    // The record is read back once, so the page shows what the tracker kept.
    await page.waitForFunction((value) => document.querySelector('#TabSheet2 input[type="text"]').value === value, held);
    const shown = await page.evaluate(() => window.shown);
    assert.ok(shown.some(([text, colour]) => text === 'ERRO AO GRAVAR OS DADOS' && colour === 'rgb(255, 0, 0)'),
        JSON.stringify(shown));
});

test('replies dropped and corrupted: every request ends, answered or said unanswered in red', async (t) => {
    const s = await startSession({ t, emulatorArgs: ['--drop', '0.3', '--corrupt-crc', '0.3', '--seed', '11'] });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED, 20000);
    // Every text the status line shows, in order.
    await page.evaluate(() => {
        const label = document.querySelector('#LabelStatusCmd');
        window.shown = [];
        new MutationObserver(() => window.shown.push(label.textContent))
            .observe(label, { childList: true, characterData: true, subtree: true });
    });
    for (const number of [2, 4, 5, 6]) {
        await page.click(`#tab-${await page.$eval(`#BtnLer${number}`, (b) => b.closest('.page').id)}`);
        await page.evaluate(() => { window.shown = []; });
        await page.click(`#BtnLer${number}`);
        // The waiting text, then the record's title or the red time-out: never left waiting.
        await page.waitForFunction(() => window.shown.length >= 2, null, { timeout: 5000 });
        const [waiting, ended] = await page.evaluate(() => window.shown);
        assert.equal(waiting, 'AGUARDANDO RESPOSTA DO EQUIPAMENTO...');
        assert.ok(ended === 'O EQUIPAMENTO NÃO RESPONDEU AO COMANDO' || /^CONFIGURAÇÃO/.test(ended), ended);
    }
    assert.deepEqual(s.pageErrors, []);
});

test('the SIM card tab: APN texts in Latin-1, a character it cannot carry refused, and the APN mode asked first', async (t) => {
    const s = await startSession({ t });
    const { page, emulator } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED);
    await page.click('#tab-TabSheet3');
    await page.click('#BtnLer3');
    await page.waitForFunction(() => document.querySelector('#CfgAPN').value !== '');
    await page.click('#BtnEditar3');
    await page.fill('#CfgAPN', 'internet.operação');
    await page.fill('#CfgUserName', 'usuário€');
    await page.click('#BtnGravar3');
    await page.waitForSelector('#message[open]');
    assert.match(await textOf(page, '#message-text'), /Usuário/);
    await page.click('#message-ok');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'CfgUserName');
    await page.fill('#CfgUserName', 'usuário');
    await page.click('#BtnGravar3');
    await waitForText(page, '#LabelStatusCmd', 'COMANDO RECEBIDO COM SUCESSO');
    // Stored as the tracker keeps it: Latin-1, one byte a character.
    const record = await emulator.waitForStored(4);
    assert.equal(Buffer.from(record, 'hex').subarray(1, 18).toString('latin1'), 'internet.operação');

    // "Usar somente a APN Configurável" is asked first; No sends nothing, Yes writes it.
    await page.click('#tab-TabConfiguracao');
    await page.click('#BtnLer3');
    await page.waitForFunction(() => document.querySelector('#CfgSomenteApnConfigHab').checked ||
        document.querySelector('#CfgSomenteApnConfigDesab').checked);
    await page.click('#BtnEditar3');
    await page.check('#CfgSomenteApnConfigHab');
    for (const answer of ['#ask-no', '#ask-yes']) {
        await page.click('#BtnGravar3');
        await page.waitForSelector('#ask[open]');
        assert.equal(await textOf(page, '#ask-caption'), 'Configuração');
        assert.match(await textOf(page, '#ask-text'), /^Deseja usar somente a APN Configurável\?/);
        await page.click(answer);
    }
    await waitForText(page, '#LabelStatusCmd', 'COMANDO RECEBIDO COM SUCESSO');
    assert.match(await emulator.waitForStored(33), /^21/);
    await assert.rejects(emulator.waitForStored(33, 500));
});

test('closing the tab while a write waits for its answer asks first', async (t) => {
    const s = await startSession({ t, emulatorArgs: ['--silent-after', '6'] });
    const { page } = s;
    await openPort(page);
    await waitForText(page, '#StatusBarPanel1', IDENTIFIED);
    await page.click('#BtnLer2');
    await page.waitForFunction(() => document.querySelector('#TabSheet2 input[type="text"]').value !== '');
    await page.waitForTimeout(6200);
    await page.click('#BtnEditar2');
    await page.click('#BtnGravar2');
    const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
        resolve(dialog.type());
        await dialog.dismiss();
    }));
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, 'beforeunload');
    assert.equal(page.isClosed(), false);
});
