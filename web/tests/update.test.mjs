// The firmware update in the page, on the emulator's bootloader: an image loaded and its data
// shown, the update to "Versão nova OK", a refused start that tells the bootloader to abandon,
// a cancel, the window that will not close during a transfer, the adapter gone during a
// transfer, and a tracker left in its bootloader by a closed tab, updated at the next visit.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { repoRoot, startSession } from './harness.mjs';

const bin = path.join(repoRoot, 'build/default/bin');

async function makeImage(dir, packets) {
    const firmware = path.join(dir, `firmware-${packets}.bin`);
    await writeFile(firmware, randomBytes(192 * packets - 50));
    const image = path.join(dir, `imagem-${packets}.bin`);
    execFileSync(path.join(bin, 'travo-image'), ['make', '--model', '37', '--version', '0x13', '--id', '7',
        '--time', '1700000000', firmware, '-o', image]);
    return image;
}

async function loadImage(page, image, packets) {
    await page.setInputFiles('#update-file', image);
    await page.waitForFunction((n) => document.querySelector('#Label11').textContent === `Pacotes: ${n}`, packets);
}

async function openUpdate(page) {
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
    await page.waitForFunction(() => document.querySelector('#StatusBarPanel2').textContent !== '' &&
        !document.querySelector('#StatusBarPanel2').textContent.startsWith('Abrindo'));
    await page.keyboard.press('Control+Shift+A');
    await page.waitForSelector('#FormAtualizacao[open]');
}

const text = (page, id) => page.textContent(`#${id}`);
// The transfer under way: packets past the first have been asked for.
const transferring = (page, count) => page.waitForFunction((n) =>
    document.querySelector('#Label3').textContent === 'Em processo de atualização' &&
    Number((/^Pacote (\d+) de /.exec(document.querySelector('#Label8').textContent) ?? [0, 0])[1]) > 1 &&
    document.querySelector('#Label8').textContent.endsWith(` de ${n}`), count, { timeout: 30000 });
const waitStatus = (page, status, timeout = 30000) => page.waitForFunction(
    (want) => document.querySelector('#Label3').textContent === want, status, { timeout });

test('an image updated to "Versão nova OK", the window held open meanwhile', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-update-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const image = await makeImage(dir, 120);
    const s = await startSession({ t, emulatorArgs: ['--bootloader', '37', '--bl-write-time', '0', '--line-rate', '115200'] });
    const { page, emulator } = s;
    await openUpdate(page);
    await page.setInputFiles('#update-file', image);
    await page.waitForFunction(() => document.querySelector('#Label11').textContent !== 'Sem informação');
    assert.equal(await text(page, 'Label11'), 'Pacotes: 120');
    assert.notEqual(await text(page, 'Label6'), 'Sem informação');
    assert.equal(await page.isDisabled('#Button3'), false);

    await page.click('#Button3');
    assert.equal(await text(page, 'Button3'), 'Cancelar');
    await transferring(page, 120);
    // Leaving during the transfer is refused with the desktop's message.
    await page.keyboard.press('Escape');
    await page.waitForSelector('#message[open]');
    assert.equal(await text(page, 'message-text'), 'Atualização em progresso, cancelar para sair.');
    await page.click('#message-ok');
    assert.equal(await page.$eval('#FormAtualizacao', (d) => d.open), true);

    await waitStatus(page, 'Versão nova OK');
    assert.equal(await page.$eval('#Label3', (n) => getComputedStyle(n).color), 'rgb(0, 128, 0)');
    assert.equal(await text(page, 'Button3'), 'Iniciar');
    await emulator.waitForLine((line) => line.startsWith('firmware 120 '));
    await page.click('#message-ok').catch(() => {});
    await page.click('#Button1');
    assert.equal(await page.$eval('#FormAtualizacao', (d) => d.open), false);
    assert.deepEqual(s.pageErrors, []);
});

test('a refused start and a cancel both tell the bootloader to abandon', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-update-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const image = await makeImage(dir, 400);
    for (const [flags, act, status] of [
        [['--bl-refuse-start'], null, 'Erro ao enviar o comando de iniciar atualização.'],
        [['--line-rate', '115200'], 'cancel', 'Atualização cancelada'],
    ]) {
        const s = await startSession({ t, emulatorArgs: ['--bootloader', '37', ...flags] });
        const { page, emulator } = s;
        await openUpdate(page);
        await loadImage(page, image, 400);
        await page.click('#Button3');
        if (act === 'cancel') {
            await transferring(page, 400);
            await page.click('#Button3');
        }
        await page.waitForSelector('#message[open]', { timeout: 30000 });
        assert.match(await text(page, 'message-text'), new RegExp(status.replace('.', '\\.')));
        // The abandon (0xB3) went out, and a transfer under way ended on the tracker.
        await s.bridge.waitForSent('AT+BIN:BF0005B3', 5000).catch((error) => {
            throw new Error(`${act ?? 'refused start'}: ${error.message}; sent ${s.bridge.sent().toString('latin1').slice(-300)}`);
        });
        if (act === 'cancel') await emulator.waitForLine((line) => line.startsWith('firmware-end cancelled '));
        await s.close();
    }
});

test('the adapter gone during a transfer stops the update; the tracker left in its bootloader is updated at the next visit', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-update-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const image = await makeImage(dir, 300);
    const s = await startSession({ t, emulatorArgs: ['--bootloader', '37', '--line-rate', '115200', '--bl-write-time', '0'] });
    const { page, bridge, emulator } = s;
    await openUpdate(page);
    await loadImage(page, image, 300);
    await page.click('#Button3');
    await transferring(page, 300);
    await bridge.lose();
    await waitStatus(page, 'Porta serial fechada');
    const said = await page.evaluate(() => document.querySelector('#message-text').textContent);
    assert.match(said, /A porta serial foi fechada durante a atualização\.|Erro ao tentar ler da porta\./);

    // A new visit (the tab was closed): the tracker still sits in its bootloader, its
    // application silent. The update finds it there and finishes.
    await bridge.comeBack();
    await page.reload();
    await openUpdate(page);
    assert.equal(await text(page, 'StatusBarPanel1'), '');
    await loadImage(page, image, 300);
    await page.click('#Button3');
    await page.waitForFunction(() => document.querySelector('#Label9').textContent === 'Equipamento encontrado no bootloader.',
        null, { timeout: 20000 });
    await waitStatus(page, 'Versão nova OK', 90000);
    await emulator.waitForLine((line) => line.startsWith('firmware 300 '));
});
