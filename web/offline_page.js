// Served from a web server, the page is an app a phone can add to its home screen: its manifest
// (named by the <html> element's data-manifest) and icon are linked, and the service worker
// beside the page keeps the pages for use with no network. Opened from disk (file:) the page
// asks for none of it.
//
// A returning visitor's page is the build the worker kept. When a newer build's worker takes
// over (service_worker.js), the page says, in a line at its top, that an update is ready: the
// next load shows it. The page never reloads itself (a game in play goes on).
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
  // A page with no worker yet gets its first one: no update.
  const updating = navigator.serviceWorker.controller !== null;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (!updating || document.getElementById('update-ready')) return;
    const notice = document.createElement('div');
    notice.id = 'update-ready';
    notice.setAttribute('role', 'status');
    notice.textContent = '新版本已就绪, 重新载入页面即可使用 (an update is ready: reload the page to use it) ';
    notice.style.cssText = 'position: fixed; top: 0; left: 0; right: 0; z-index: 100; ' +
      'padding: 0.3em 0.6em; background: #223; color: #eee; font: 0.85em sans-serif; text-align: center;';
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = '×';
    close.setAttribute('aria-label', '关闭 (close)');
    close.addEventListener('click', () => notice.remove());
    notice.append(close);
    document.body.append(notice);
  });
  navigator.serviceWorker.register('service-worker.js').catch((error) => {
    console.warn(`This page will not work offline: ${error.message}`);
  });
})();
