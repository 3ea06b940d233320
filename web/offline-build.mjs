// Writes the site's service worker: web/sw.js with the site's version and the list of its
// files filled in.
//
//   node web/offline-build.mjs <site directory>        (scripts/web-build.sh runs it last)
//
// The version is a hash of every file's path and content, so any change to the site makes a
// new sw.js, which is what tells a browser that a new version is there.

import { createHash } from 'node:crypto';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const WORKER = 'sw.js';

// The site's files below `root`, as paths relative to it with "/" separators, sorted; the
// worker itself is not one of them.
export async function siteFiles(root) {
    const entries = await readdir(root, { recursive: true, withFileTypes: true });
    return entries
        .filter((entry) => entry.isFile())
        .map((entry) => path.relative(root, path.join(entry.parentPath ?? entry.path, entry.name)))
        .map((file) => file.split(path.sep).join('/'))
        .filter((file) => file !== WORKER)
        .sort();
}

export async function siteVersion(root, files) {
    const hash = createHash('sha256');
    for (const file of files) {
        const content = await readFile(path.join(root, file));
        hash.update(`${file}\0${content.length}\0`);
        hash.update(content);
    }
    return hash.digest('hex').slice(0, 16);
}

// Writes <root>/sw.js from the template; returns { version, files }.
export async function writeWorker(root, template = path.join(here, WORKER)) {
    const files = await siteFiles(root);
    const version = await siteVersion(root, files);
    let text = await readFile(template, 'utf8');
    const fill = (name, value) => {
        const line = new RegExp(`^const ${name} = .*;$`, 'm');
        if (!line.test(text)) {
            throw new Error(`${template} has no "const ${name} = ...;" line`);
        }
        text = text.replace(line, () => `const ${name} = ${JSON.stringify(value)};`);
    };
    fill('SITE_VERSION', version);
    fill('SITE_FILES', files);
    await writeFile(path.join(root, WORKER), text);
    return { version, files };
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
    const [root] = process.argv.slice(2);
    if (!root) {
        console.error('usage: node offline-build.mjs <site directory>');
        process.exit(2);
    }
    const { version, files } = await writeWorker(path.resolve(root));
    console.log(`service worker: version ${version}, ${files.length} files`);
}
