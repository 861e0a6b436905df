// The cipher's page: text to and from hex armour, whole files chosen or dropped,
// all done by the module in a worker; window.jami for scripts. The worker runs the module
// with the SIMD128 kernels where this browser has WebAssembly SIMD (hasWasmSimd, simd_probe.js),
// else the baseline one: the envelopes are the same.
'use strict';

(() => {
  const module = hasWasmSimd() ? 'jami-module-simd128' : 'jami-module-portable';
  const source = `${document.getElementById(module).textContent}\n` +
    document.getElementById('jami-worker').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  const pending = new Map();
  let nextId = 1;
  worker.onmessage = (event) => {
    const { id, progress, value, error } = event.data;
    const request = pending.get(id);
    if (!request) return;
    if (progress !== undefined) {
      request.progress(progress);
      return;
    }
    pending.delete(id);
    if (error !== undefined) request.reject(new Error(error));
    else request.resolve(value);
  };
  // Sends one request to the worker; the promise gives its answer.
  const call = (op, data, { progress = () => {} } = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, progress });
      worker.postMessage({ id, op, data });
    });

  window.jami = {
    // The hex armour of a text (its UTF-8 bytes).
    encryptToHex: (text) => call('encryptToHex', String(text)),
    // The text of hex armour; empty when the armour does not decipher.
    decryptFromHex: (hex) => call('decryptFromHex', String(hex)),
    // The kernel path the cipher runs: "simd128" or "portable".
    kernelPath: () => call('kernelPath'),
  };

  const $ = (id) => document.getElementById(id);
  window.jami.kernelPath().then((path) => { $('kernel-path').textContent = `kernels: ${path}`; });

  // ---- Text ----
  const textMessage = (text) => { $('text-message').textContent = text; };
  $('encrypt-text').addEventListener('click', async () => {
    textMessage('');
    $('armour').value = await window.jami.encryptToHex($('plain').value);
  });
  $('decrypt-text').addEventListener('click', async () => {
    textMessage('');
    const hex = $('armour').value.trim();
    const text = await window.jami.decryptFromHex(hex);
    if (text === '') textMessage('无法解密: 不是有效的密文 (not valid armour)');
    else $('plain').value = text;
  });

  // ---- Files ----
  let chosen = null;
  const fileMessage = (text, refused = false) => {
    $('file-message').textContent = text;
    $('file-message').className = refused ? 'refused' : '';
  };
  const choose = (file) => {
    chosen = file || null;
    $('chosen').textContent = chosen ? `${chosen.name} (${chosen.size} bytes)` : '';
    for (const id of ['encrypt-file', 'decrypt-file']) $(id).disabled = !chosen;
    fileMessage('');
    $('progress').value = 0;
  };
  $('file').addEventListener('change', () => choose($('file').files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    choose(event.dataTransfer.files[0]);
  });

  // Saves a Blob under a name through the browser's download.
  const download = (blob, name) => {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };
  const run = async (op, name) => {
    const file = chosen;
    for (const id of ['encrypt-file', 'decrypt-file']) $(id).disabled = true;
    fileMessage('');
    $('progress').value = 0;
    try {
      const out = await call(op, file, {
        progress: (fraction) => { $('progress').value = fraction; },
      });
      $('progress').value = 1;
      download(out, name(file.name));
      fileMessage(`完成 (done): ${out.size} bytes`);
    } catch (error) {
      fileMessage(error.message, true);
    } finally {
      for (const id of ['encrypt-file', 'decrypt-file']) $(id).disabled = !chosen;
    }
  };
  $('encrypt-file').addEventListener('click', () => run('encryptFile', (n) => `${n}.jami`));
  $('decrypt-file').addEventListener('click', () =>
    run('decryptFile', (n) => (n.endsWith('.jami') && n.length > 5 ? n.slice(0, -5) : `${n}.plain`)));
})();
