// The page offline: every file of the site is kept in a cache named after the site's version
// and served from there first, so a page opened once opens again without the network.
//
// A new version (a changed sw.js: scripts/web-build.sh writes the version, a hash of the
// site's files, and the list of files below) is fetched and cached beside the old one but
// waits: it takes over only once every tab of the old version is closed, so a technician in
// the middle of a write never has the page's files change under them. Nothing here or in the
// page hurries it (no skipWaiting, no clients.claim).

// Written by web-build.sh (web/offline-build.mjs).
const SITE_VERSION = 'unbuilt';
const SITE_FILES = [];

const CACHE_PREFIX = 'travo-configurador-';
const CACHE_NAME = CACHE_PREFIX + SITE_VERSION;
const ROOT = new URL('./', self.location).href;

self.addEventListener('install', (event) => {
  // 'reload': the files of this version from the server, never an older copy from the HTTP
  // cache. One file missing fails the install and the old version stays.
  event.waitUntil(
    caches.open(CACHE_NAME).then((cache) =>
      cache.addAll(['./', ...SITE_FILES].map((file) => new Request(file, { cache: 'reload' })))),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys().then((names) => Promise.all(
      names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE_NAME)
        .map((name) => caches.delete(name)))),
  );
});

// This version's own cache, never another's: a tab keeps the files of the version it started
// with while a newer one waits.
async function answer(request) {
  const cache = await caches.open(CACHE_NAME);
  const cached = await cache.match(request);
  if (cached) return cached;
  try {
    return await fetch(request);
  } catch (error) {
    // Offline, at an address of the site that is not one of its files (a query string, a
    // path typed by hand): the page itself.
    if (request.mode === 'navigate') {
      const page = await cache.match('./');
      if (page) return page;
    }
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || !request.url.startsWith(ROOT)) return;
  event.respondWith(answer(request));
});
