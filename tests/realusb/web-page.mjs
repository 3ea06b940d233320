// The page in Debian's Chromium on QEMU's FTDI adapter, through Web Serial itself: nothing is
// injected in place of navigator.serial. web-guest.sh runs it inside the guest once udevd knows
// the adapter, the managed policy grants the page's origin FTDI's adapters and serve.mjs serves
// the page at the address given:
//
//   node tests/realusb/web-page.mjs http://localhost:PORT/ GO_FILE
//
// Chromium starts at once; the page is opened once GO_FILE holds "go" (udev knows the adapter
// and the server listens); "stop" there ends the run.
//
// Lines starting with "@@ " go to the host (web-run.sh): "chromium-ready", "identified
// <seconds>", "written <interval>", "updated <seconds>", "unplug", "message-shown", "replug <port>". The exit status
// is the number of failed checks.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';

// playwright-core is the page tests' own, installed in web/ (cd web && npm ci).
const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [url, goFile, image] = process.argv.slice(2);
// Under TCG, on a machine shared with builds, everything is slow and its pace varies: generous
// waits, none of them a measure.
const WAIT_MS = 90000;
const IDENTIFIED = /^Modelo: /;
const READ_ERROR = 'Erro ao tentar ler da porta.';

let failures = 0;
const say = (text) => console.log(`@@ ${text}`);
const info = (text) => console.log(`info: ${text}`);
const started = performance.now();
const elapsed = () => `${((performance.now() - started) / 1000).toFixed(1)} s`;
function check(what, good) {
    console.log(`${good ? 'ok' : 'FAIL'}: ${what}`);
    if (!good) {
        failures += 1;
    }
    return good;
}
// A step the rest depends on: a failure ends the run.
class Stop extends Error {}
function need(what, good) {
    if (!check(what, good)) {
        throw new Stop(what);
    }
}

const textOf = (page, selector) => page.$eval(selector, (node) => node.textContent);

// Waits until the text of `selector` matches `expected` (a string or a RegExp); true if it did.
async function waitForText(page, selector, expected, timeout = WAIT_MS) {
    const pattern = expected instanceof RegExp;
    try {
        await page.waitForFunction(
            ([sel, want, isPattern]) => {
                const text = document.querySelector(sel)?.textContent ?? '';
                return isPattern ? new RegExp(want).test(text) : text === want;
            },
            [selector, pattern ? expected.source : expected, pattern],
            { timeout },
        );
        return true;
    } catch {
        info(`${selector} is "${await textOf(page, selector).catch(() => '?')}"`);
        return false;
    }
}

const firstField = '#TabSheet2 input[type="text"]';
async function readSettings(page) {
    await page.click('#BtnLer2');
    await page.waitForFunction((sel) => document.querySelector(sel).value !== '', firstField,
        { timeout: WAIT_MS });
    return page.locator(firstField).first().inputValue();
}

const args = [
    '--disable-background-networking', '--disable-component-update', '--no-first-run',
    '--disable-sync', '--disable-quic', '--disable-dev-shm-usage',
    // No GPU process: the page draws nothing a test looks at, and under TCG each process takes
    // seconds to start.
    '--disable-gpu',
];
if (process.getuid?.() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox refuses to run as root
}

info(`Chromium starting, ${elapsed()} after Node`);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
info(`Chromium started, ${elapsed()} after Node`);
const pageErrors = [];
try {
    const page = await browser.newPage();
    info(`a tab open, ${elapsed()} after Node`);
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => info(`page's console: ${message.type()}: ${message.text()}`));
    // Every message box the page opens, counted as it opens.
    await page.addInitScript(() => {
        const showModal = HTMLDialogElement.prototype.showModal;
        window.travoMessagesShown = [];
        HTMLDialogElement.prototype.showModal = function showAndCount() {
            if (this.id === 'message') {
                window.travoMessagesShown.push(document.getElementById('message-text').textContent);
            }
            return showModal.call(this);
        };
    });
    // The word from web-guest.sh.
    let word = '';
    while (word === '') {
        await new Promise((resolve) => setTimeout(resolve, 100));
        word = (await readFile(goFile, 'utf8').catch(() => '')).trim();
    }
    need(`the guest is ready for the page (${word})`, word === 'go');
    const gotoAt = Date.now();
    await page.goto(url, { timeout: 2 * WAIT_MS });
    info(`the page loaded, ${elapsed()} after Node`);
    // The core's WebAssembly compiled and its tables laid out: the slowest part under TCG.
    await page.waitForSelector('body[data-ready="true"]', { timeout: 3 * WAIT_MS });
    say('chromium-ready');
    // Where the time went: goto to the navigation's start, then the page's own milestones.
    const timing = await page.evaluate(() => {
        const n = performance.getEntriesByType('navigation')[0];
        const wasm = performance.getEntriesByType('resource').find((r) => r.name.endsWith('.wasm'));
        return { start: performance.timeOrigin, response: n.responseEnd, interactive: n.domInteractive,
            loaded: n.loadEventEnd, wasm: wasm?.responseEnd ?? NaN, ready: performance.now() };
    });
    const seconds = (ms) => (ms / 1000).toFixed(1);
    info(`the page ready, ${elapsed()} after Node: the navigation started ${seconds(timing.start - gotoAt)} s ` +
        `after goto, then response ${seconds(timing.response)} s, DOM ${seconds(timing.interactive)} s, ` +
        `load ${seconds(timing.loaded)} s, the core's wasm fetched ${seconds(timing.wasm)} s, ` +
        `ready ${seconds(timing.ready)} s`);
    need('the page has Web Serial and no other transport', await page.evaluate(
        () => 'serial' in navigator && window.travoTransportFactory === undefined));
    await page.evaluate(() => { window.travoSameDocument = true; });

    // 1. The granted adapter is offered without the chooser, opened and the tracker identified.
    await page.click('#btn-port');
    const granted = page.locator('#granted-ports button');
    await granted.first().waitFor({ timeout: WAIT_MS }).catch(() => {});
    const offered = await granted.allTextContents();
    info(`granted ports: ${JSON.stringify(offered)}`);
    need('the page offers the one granted port, the FTDI adapter',
        offered.length === 1 && offered[0].startsWith('Abrir FTDI 0403:'));
    const adapter = offered[0].slice('Abrir '.length);
    const openedAt = performance.now();
    await granted.first().click();
    need('the tracker identified through the adapter', await waitForText(page, '#StatusBarPanel1', IDENTIFIED));
    say(`identified ${((performance.now() - openedAt) / 1000).toFixed(3)}`);
    info(`identified: ${await textOf(page, '#StatusBarPanel1')}`);
    check('the status bar names the adapter', (await textOf(page, '#StatusBarPanel2')).includes(adapter));

    // 2. The first settings tab read, its first field changed, written and read back.
    const before = await readSettings(page);
    need(`the settings read (the interval: ${before})`, /^\d+$/.test(before));
    await page.click('#BtnEditar2');
    const changed = String(Number(before) === 90 ? 60 : 90);
    await page.locator(firstField).first().fill(changed);
    await page.click('#BtnGravar2');
    need('the write acknowledged', await waitForText(page, '#LabelStatusCmd', 'COMANDO RECEBIDO COM SUCESSO'));
    say(`written ${changed}`);
    await page.click('#BtnLimpar2');
    check('the tab cleared', (await page.locator(firstField).first().inputValue()) === '');
    const after = await readSettings(page);
    check(`the interval read back (${after}) is the one written (${changed})`, after === changed);

    // 3. A small firmware image, through the adapter, to "Versão nova OK".
    await page.keyboard.press('Control+Shift+A');
    await page.setInputFiles('#update-file', image);
    need('the image loaded', await waitForText(page, '#Label11', 'Pacotes: 50'));
    const updateAt = performance.now();
    await page.click('#Button3');
    need('the update ended with "Versão nova OK"', await waitForText(page, '#Label3', 'Versão nova OK', 4 * WAIT_MS));
    say(`updated ${((performance.now() - updateAt) / 1000).toFixed(3)}`);
    await page.click('#message-ok');
    await page.click('#Button1');
    check('the update window closed', !(await page.$eval('#FormAtualizacao', (box) => box.open)));
    need('the new firmware identified', await waitForText(page, '#StatusBarPanel1', /Versão: V1\.03/));
    await page.evaluate(() => { window.travoMessagesShown = []; });

    // 4. The adapter pulled out: one message naming it, the identification and the port gone.
    say('unplug');
    await page.waitForSelector('#message[open]', { timeout: WAIT_MS }).catch(() => {});
    const shown = await page.$eval('#message', (box) => box.open);
    if (shown) {
        say('message-shown');
    }
    need('the page says the adapter is gone', shown);
    const message = await textOf(page, '#message-text');
    info(`the message: ${JSON.stringify(message)}`);
    check('the message is the read error and names the adapter',
        message.startsWith(READ_ERROR) && message.includes(adapter));
    check('the status bar emptied',
        (await textOf(page, '#StatusBarPanel1')) === '' && (await textOf(page, '#StatusBarPanel2')) === '');
    await page.click('#message-ok');
    check('the message closed', !(await page.$eval('#message', (box) => box.open)));

    // 5. Put back in another socket: offered again, reopened and identified, in the same page.
    say('replug 2');
    const offeredAgain = await page.locator('#reopen').isVisible() ||
        await page.waitForSelector('#reopen', { state: 'visible', timeout: WAIT_MS }).then(() => true, () => false);
    need('the page offers the adapter again', offeredAgain);
    info(`offered: ${await textOf(page, '#reopen-text')}`);
    await page.click('#btn-reopen');
    need('the tracker identified again', await waitForText(page, '#StatusBarPanel1', IDENTIFIED));
    check('without a reload', await page.evaluate(() => window.travoSameDocument === true));
    const messages = await page.evaluate(() => window.travoMessagesShown);
    check(`one message in the whole run (${JSON.stringify(messages)})`, messages.length === 1);
    check(`no uncaught errors in the page (${JSON.stringify(pageErrors)})`, pageErrors.length === 0);
} catch (error) {
    if (!(error instanceof Stop)) {
        check(`the run went through (${error.message.split('\n')[0]})`, false);
    }
} finally {
    await browser.close().catch(() => {});
}
process.exit(failures);
