// Served from a web server, the page is an app a phone can add to its home screen: its manifest
// (named by the <html> element's data-manifest) and icon are linked, and the service worker
// beside the page keeps the pages for use with no network. Opened from disk (file:) the page
// asks for none of it.
'use strict';

(() => {
  if (!/^https?:$/.test(window.location.protocol) || !window.isSecureContext ||
      !('serviceWorker' in navigator)) {
    return;
  }
  const link = (rel, href) => {
    const element = document.createElement('link');
    element.rel = rel;
    element.href = href;
    document.head.append(element);
  };
  const manifest = document.documentElement.dataset.manifest;
  link('icon', 'icon-192.png');
  if (manifest) {
    link('manifest', manifest);
    link('apple-touch-icon', 'icon-192.png');
  }
  navigator.serviceWorker.register('service-worker.js').catch((error) => {
    console.warn(`This page will not work offline: ${error.message}`);
  });
})();
