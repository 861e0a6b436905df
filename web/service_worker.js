// The pages' service worker, for the pages served from a web server: on its install it keeps
// the pages, their manifests and icons, and from then on answers them from what it kept, so the
// pages open and run with no network. A new build brings a new worker (its cache name is the
// build's files' digest), which keeps the new files and drops the old.
//
// How an update travels: on each visit the browser fetches service-worker.js past its HTTP cache;
// a changed one installs, and fetches every file past the HTTP cache too (cache: 'reload': a copy
// the browser still holds as fresh may be the old build's). Once installed it takes over the open
// pages at once; they show a notice that an update is ready (offline_page.js) and the next load
// of a page is the new build's.
'use strict';

const kCache = 'jichuan-pages-{{digest}}';
const kFiles = {{files}};

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
    .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('jichuan-pages-') && name !== kCache)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(event.request)));
});
