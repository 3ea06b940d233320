// A small static server for the built page: plain Node, no dependencies.
//
//   node web/serve.mjs <directory> [--port N]     (default port 8080; 0 picks a free one)
//
// prints the address to open, http://localhost:PORT/, and serves the directory's files on the
// loopback interface only. Every file gets the type a browser insists on (WebAssembly is
// compiled as it streams in only when served as application/wasm, ES modules load only with a
// JavaScript type); a path that tries to leave the directory is refused, anything else missing
// is 404. The tests start it through serve() below.

import { createReadStream } from 'node:fs';
import { realpath, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const MIME_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.css': 'text/css; charset=utf-8',
    '.json': 'application/json; charset=utf-8',
    '.map': 'application/json; charset=utf-8',
    '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
    '.woff2': 'font/woff2',
    '.txt': 'text/plain; charset=utf-8',
};

export function mimeType(file) {
    return MIME_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
}

function answer(res, status, text, headers = {}) {
    const body = Buffer.from(`${text}\n`);
    res.writeHead(status, {
        'Content-Type': 'text/plain; charset=utf-8',
        'Content-Length': body.length,
        ...headers,
    });
    res.end(res.req.method === 'HEAD' ? undefined : body);
}

// The path's segments, percent-decoded one by one (so that an encoded "/" or "\" cannot build a
// "../" after decoding); null when the path is not well formed or steps out of the directory.
function safeSegments(rawPath) {
    const segments = [];
    for (const raw of rawPath.split('/').slice(1)) {
        let segment;
        try {
            segment = decodeURIComponent(raw);
        } catch {
            return null;
        }
        if (segment === '..' || segment === '.' || /[/\\\0]/.test(segment)) {
            return null;
        }
        segments.push(segment);
    }
    return segments;
}

async function handle(root, req, res) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
        answer(res, 405, 'Method Not Allowed', { Allow: 'GET, HEAD' });
        return;
    }
    const rawPath = (req.url ?? '/').split(/[?#]/, 1)[0];
    const segments = rawPath.startsWith('/') ? safeSegments(rawPath) : null;
    if (segments === null) {
        answer(res, 403, 'Forbidden');
        return;
    }
    let file = path.join(root, ...segments);
    let info;
    try {
        info = await stat(file);
        if (info.isDirectory()) {
            if (!rawPath.endsWith('/')) {
                answer(res, 301, 'Moved Permanently', { Location: `${rawPath}/` });
                return;
            }
            file = path.join(file, 'index.html');
            info = await stat(file);
        }
        // A link inside the directory may still point out of it.
        const real = await realpath(file);
        if (real !== root && !real.startsWith(root + path.sep)) {
            answer(res, 403, 'Forbidden');
            return;
        }
    } catch {
        info = null;
    }
    if (!info?.isFile()) {
        answer(res, 404, 'Not Found');
        return;
    }
    res.writeHead(200, {
        'Content-Type': mimeType(file),
        'Content-Length': info.size,
        // A rebuilt page is seen at the next reload.
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') {
        res.end();
        return;
    }
    createReadStream(file)
        .on('error', () => res.destroy())
        .pipe(res);
}

// Serves `directory` on host:port (port 0: a free one). Resolves once it listens, with the
// address to open and a close() that also ends the connections a browser keeps alive.
export async function serve(directory, { port = 0, host = '127.0.0.1' } = {}) {
    const root = await realpath(path.resolve(directory));
    if (!(await stat(root)).isDirectory()) {
        throw new Error(`${directory} is not a directory`);
    }
    const server = http.createServer((req, res) => {
        handle(root, req, res).catch(() => {
            if (!res.headersSent) {
                answer(res, 500, 'Internal Server Error');
            } else {
                res.destroy();
            }
        });
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
            server.off('error', reject);
            resolve();
        });
    });
    const chosen = server.address().port;
    return {
        server,
        root,
        port: chosen,
        url: `http://${host}:${chosen}/`,
        close: () =>
            new Promise((resolve) => {
                server.close(() => resolve());
                server.closeAllConnections();
            }),
    };
}

function usage() {
    console.error('usage: node serve.mjs <directory> [--port N]');
    process.exit(2);
}

async function main(args) {
    let directory;
    let port = 8080;
    for (let i = 0; i < args.length; ++i) {
        const arg = args[i];
        const value = arg.startsWith('--port=') ? arg.slice(7) : arg === '--port' ? args[++i] : undefined;
        if (value !== undefined) {
            if (!/^\d+$/.test(value) || Number(value) > 65535) {
                usage();
            }
            port = Number(value);
        } else if (arg.startsWith('-') || directory !== undefined) {
            usage();
        } else {
            directory = arg;
        }
    }
    if (directory === undefined) {
        usage();
    }
    let served;
    try {
        served = await serve(directory, { port });
    } catch (error) {
        console.error(`serve.mjs: ${error.message}`);
        process.exit(1);
    }
    console.log(`http://localhost:${served.port}/`);
    const stop = () => served.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
    await main(process.argv.slice(2));
}
