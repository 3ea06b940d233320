// The page's archive for a company's web server (scripts/web-package.sh): one folder that is the
// whole site, byte for byte, with the licence notices of what it carries, and that works as it
// is unpacked.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { siteFiles } from '../offline-build.mjs';
import { serve } from '../serve.mjs';
import { defaultSite, launchBrowser, repoRoot } from './harness.mjs';

const run = promisify(execFile);

async function hasProgram(name) {
    try {
        await run('sh', ['-c', `command -v ${name}`]);
        return true;
    } catch {
        return false;
    }
}

// What a notice must say, file by file.
const NOTICES = [
    ['THIRD-PARTY.txt', [/Emscripten/, /MIT licence/, /Illinois\/NCSA/, /nlohmann\/json/, /src\/travo-core\.mjs/]],
    ['licenses/emscripten-copyright.txt', [/The Emscripten Authors/, /University of Illinois\/NCSA/, /Permission is hereby granted/]],
    ['licenses/nlohmann-json-copyright.txt', [/Niels Lohmann/, /License: Expat/]],
];

test('the archive holds the site as built and the licence notices, and the unpacked site runs', async (t) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'travo-web-package-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const out = path.join(dir, 'out');
    const { stdout } = await run(path.join(repoRoot, 'scripts/web-package.sh'), [defaultSite, out]);
    const archives = [...stdout.matchAll(/^Web archive: (.*)$/gm)].map((m) => m[1]);
    const withZip = await hasProgram('zip');
    assert.deepEqual(archives.map((a) => path.extname(a)), withZip ? ['.gz', '.zip'] : ['.gz']);

    const site = await siteFiles(defaultSite);
    const unpackedDirs = [];
    for (const archive of archives) {
        if (archive.endsWith('.zip') && !(await hasProgram('unzip'))) {
            continue;
        }
        const into = path.join(dir, path.basename(archive));
        await mkdir(into);
        await (archive.endsWith('.zip') ? run('unzip', ['-q', archive, '-d', into]) : run('tar', ['-xzf', archive, '-C', into]));
        const top = await readdir(into);
        assert.deepEqual(top, [path.basename(archive).replace(/\.(tar\.gz|zip)$/, '')], archive);
        assert.match(top[0], /^travo-configurador-web-\d+\.\d+/);
        const root = path.join(into, top[0]);
        unpackedDirs.push(root);

        const files = await siteFiles(root);
        for (const file of [...site, 'sw.js']) {
            assert.deepEqual(await readFile(path.join(root, file)), await readFile(path.join(defaultSite, file)), `${archive}: ${file}`);
            assert.equal((await stat(path.join(root, file))).mode & 0o777, 0o644, `${archive}: ${file}'s mode`);
        }
        assert.deepEqual(files.filter((f) => !site.includes(f)).sort(),
            ['LICENSE.txt', ...NOTICES.map(([name]) => name)].sort(), `${archive}: the files beside the site`);
        assert.equal(await readFile(path.join(root, 'LICENSE.txt'), 'utf8'), await readFile(path.join(repoRoot, 'LICENSE'), 'utf8'));
        for (const [name, patterns] of NOTICES) {
            const text = await readFile(path.join(root, name), 'utf8');
            for (const pattern of patterns) {
                assert.match(text, pattern, `${archive}: ${name}`);
            }
        }
    }

    // Served as it comes out of the archive, the page starts and its worker takes it over.
    const server = await serve(unpackedDirs[0]);
    t.after(() => server.close());
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    const worker = await page.evaluate(() => Promise.race([
        navigator.serviceWorker.ready.then((registration) => registration.active.scriptURL),
        new Promise((resolve) => setTimeout(() => resolve('no worker within 10 s'), 10000)),
    ]));
    assert.equal(worker, new URL('sw.js', server.url).href);
});
