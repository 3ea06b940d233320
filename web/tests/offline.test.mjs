// The page offline and installable: once visited it opens and works with the server gone; a new
// version of the site waits until every tab of the old one is closed; the manifest and its
// icons are what a browser needs to install the page.
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { test } from 'node:test';

import { chromium } from 'playwright-core';

import { writeWorker } from '../offline-build.mjs';
import { serve } from '../serve.mjs';
import { chromiumPath, defaultSite, launchBrowser, repoRoot, startSession } from './harness.mjs';

const IDENTIFIED = /^Modelo: /;

// Resolves once `check(arg)`, evaluated in the page (it may return a promise), is true;
// re-checked every 50 ms, for at most 10 s.
async function waitInPage(page, check, arg, what) {
    const deadline = Date.now() + 10000;
    while (!(await page.evaluate(check, arg))) {
        if (Date.now() > deadline) {
            throw new Error(`timed out waiting for ${what}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Waits until the site's worker is active, then reloads so that it serves the page.
async function waitForControl(page) {
    await page.waitForSelector('body[data-ready="true"]');
    await waitInPage(page,
        () => navigator.serviceWorker.getRegistration().then((r) => r?.active?.state === 'activated'),
        undefined, 'the worker to be active');
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true,
        'the reloaded page is served by the worker');
}

test('once visited, the page opens and works with the network cut', async (t) => {
    const s = await startSession({ t });
    const { page } = s;
    await waitForControl(page);

    await s.server.close();
    await assert.rejects(fetch(s.url), 'the server is gone');
    const started = performance.now();
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    t.diagnostic(`reload with the network cut: ${(performance.now() - started).toFixed(0)} ms to a ready page`);

    await page.click('#btn-port');
    await page.click('#MenuSerialEscolher');
    await page.waitForFunction(
        (pattern) => new RegExp(pattern).test(document.querySelector('#StatusBarPanel1')?.textContent ?? ''),
        IDENTIFIED.source, { timeout: 8000 });
    assert.deepEqual(s.pageErrors, []);
});

test('a new version waits until every tab of the old one is closed', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-offline-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    await cp(defaultSite, dir, { recursive: true });
    const server = await serve(dir);
    t.after(() => server.close());
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const context = await browser.newContext();
    // Which site the document came from: the second carries a mark the first has not.
    const served = (page) =>
        page.evaluate(() => document.querySelector('meta[name="site-mark"]')?.content ?? 'first');

    const first = await context.newPage();
    await first.goto(server.url);
    await waitForControl(first);
    const before = await first.evaluate(() => caches.keys());

    // The site changes on the server: a new index.html, so a new version of the worker.
    const index = path.join(dir, 'index.html');
    const html = await readFile(index, 'utf8');
    await writeFile(index, html.replace('<meta charset="utf-8">', '<meta charset="utf-8"><meta name="site-mark" content="second">'));
    await writeWorker(dir);

    // The next load finds it; it installs and waits. Reloading, or opening another tab, while
    // the first tab is open still gets the version the work started with.
    await first.reload();
    await waitInPage(first,
        () => navigator.serviceWorker.getRegistration().then((r) => r?.waiting?.state === 'installed'),
        undefined, 'the new version to be installed and waiting');
    await first.reload();
    await first.waitForSelector('body[data-ready="true"]');
    assert.equal(await served(first), 'first', 'a reload during work keeps the old version');
    const second = await context.newPage();
    await second.goto(server.url);
    await second.waitForSelector('body[data-ready="true"]');
    assert.equal(await served(second), 'first', 'a second tab beside an old one gets the old version');
    assert.equal(await second.evaluate(async () => (await fetch('index.html').then((r) => r.text())).includes('site-mark')),
        false, 'the old version serves its own files, not the new one\'s');

    // Every tab closed: the next visit gets the new version, and the old cache is gone.
    await first.close();
    await second.close();
    const later = await context.newPage();
    await later.goto(server.url);
    await later.waitForSelector('body[data-ready="true"]');
    assert.equal(await served(later), 'second');
    await waitInPage(later, (old) => caches.keys().then((names) => !names.some((n) => old.includes(n))),
        before, 'the old version\'s cache to be deleted');
    assert.equal((await later.evaluate(() => caches.keys())).length, 1);
});

// The width and height a PNG's header gives.
function pngSize(bytes) {
    assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
    return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

test('the manifest is served with its type and names icons that exist at their sizes', async (t) => {
    const server = await serve(defaultSite);
    t.after(() => server.close());
    const manifestUrl = new URL('manifest.webmanifest', server.url);
    const response = await fetch(manifestUrl);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'application/manifest+json');
    const manifest = await response.json();
    assert.equal(manifest.name, 'Configurador TRAVO-MICRO');
    assert.equal(manifest.display, 'standalone');
    assert.equal(new URL(manifest.start_url, manifestUrl).href, server.url);
    assert.equal(new URL(manifest.scope, manifestUrl).href, server.url);
    const sizes = [];
    for (const icon of manifest.icons) {
        const image = await fetch(new URL(icon.src, manifestUrl));
        assert.equal(image.status, 200, icon.src);
        assert.equal(image.headers.get('content-type'), icon.type, icon.src);
        assert.equal(pngSize(Buffer.from(await image.arrayBuffer())), icon.sizes, icon.src);
        sizes.push(icon.sizes);
    }
    assert.deepEqual(sizes.sort(), ['192x192', '512x512']);

    // The browser finds the manifest from the page, reads it without complaint and, once the
    // worker runs, finds nothing missing to install the page (in a profile of its own: an
    // incognito one installs nothing).
    const profile = await mkdtemp(path.join(os.tmpdir(), 'travo-web-profile-'));
    t.after(() => rm(profile, { recursive: true, force: true }));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: ['--disable-dev-shm-usage', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    });
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    const cdp = await context.newCDPSession(page);
    const found = await cdp.send('Page.getAppManifest');
    assert.equal(found.url, manifestUrl.href);
    assert.deepEqual(found.errors, []);
    await waitInPage(page,
        () => navigator.serviceWorker.getRegistration().then((r) => r?.active?.state === 'activated'),
        undefined, 'the worker to be active');
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
});

// A server in front of `site` that adds `headers` to every answer, as a company's server would.
async function serveWithHeaders(t, site, headers) {
    const inner = await serve(site);
    t.after(() => inner.close());
    const outer = http.createServer(async (req, res) => {
        const answer = await fetch(new URL(req.url, inner.url));
        res.writeHead(answer.status, { ...Object.fromEntries(answer.headers), ...headers });
        res.end(Buffer.from(await answer.arrayBuffer()));
    });
    await new Promise((resolve) => outer.listen(0, '127.0.0.1', resolve));
    t.after(() => new Promise((resolve) => {
        outer.close(() => resolve());
        outer.closeAllConnections();
    }));
    return `http://127.0.0.1:${outer.address().port}/`;
}

test('the page starts and its worker takes over under the Content-Security-Policy and Permissions-Policy of the hosting guide', async (t) => {
    const guide = await readFile(path.join(repoRoot, 'docs/web-hosting.md'), 'utf8');
    const policy = /^ {6}(default-src .*)$/m.exec(guide)?.[1];
    const permissions = /Permissions-Policy "([^"]+)"/.exec(guide)?.[1];
    assert.ok(policy && permissions, 'docs/web-hosting.md gives both policies');
    const url = await serveWithHeaders(t, defaultSite, {
        'Content-Security-Policy': policy,
        'Permissions-Policy': permissions,
    });
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const page = await browser.newPage();
    const refused = [];
    page.on('console', (message) => {
        if (/Content Security Policy|Permissions policy/i.test(message.text())) refused.push(message.text());
    });
    await page.goto(url);
    await waitForControl(page);
    assert.equal(await page.evaluate(() => 'serial' in navigator && document.featurePolicy?.allowsFeature('serial') !== false), true);
    assert.deepEqual(refused, []);
});
