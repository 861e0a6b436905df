// Runs the page's scripts in the order they stand: those packed by inline.mjs
// (<script type="text/x-packed">: the script deflated, in base64, which keeps the page's file
// small) once the browser's own DecompressionStream has unpacked them, the others
// (<script type="text/x-ordered">) as they are. A packed script marked data-later is left for
// runPackedScript(id), which runs it when the page wants it and tells when it has run.
'use strict';

// The text of a packed script element.
function unpackScript(element) {
  return fetch(`data:application/octet-stream;base64,${element.textContent.trim()}`)
    .then((response) => new Response(response.body.pipeThrough(new DecompressionStream('deflate-raw'))).text());
}

// Runs a script's text in the page's global scope, as a <script> element would.
function runScriptText(text) {
  const script = document.createElement('script');
  script.textContent = text;
  document.body.append(script);
  script.remove();
}

// Runs the packed script with this id (marked data-later) once; the promise tells it has run.
const runPackedScript = (() => {
  const ran = new Map();
  return (id) => {
    if (!ran.has(id)) ran.set(id, unpackScript(document.getElementById(id)).then(runScriptText));
    return ran.get(id);
  };
})();

(() => {
  const scripts = document.querySelectorAll('script[type="text/x-packed"]:not([data-later]), script[type="text/x-ordered"]');
  // Unpacked side by side, run one after the other.
  const texts = Array.from(scripts, (element) =>
    (element.type === 'text/x-packed' ? unpackScript(element) : Promise.resolve(element.textContent)));
  (async () => {
    for (const text of texts) runScriptText(await text);
  })();
})();
