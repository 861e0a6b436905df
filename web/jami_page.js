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
    const { id, progress, value, error, code } = event.data;
    const request = pending.get(id);
    if (!request) return;
    if (progress !== undefined) {
      request.progress(progress);
      return;
    }
    pending.delete(id);
    if (error !== undefined) request.reject(Object.assign(new Error(error), { code }));
    else request.resolve(value);
  };
  // Sends one request to the worker; the promise gives its answer.
  const call = (op, data, { progress = () => {} } = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, progress });
      worker.postMessage({ id, op, data });
    });

  // A long string as a Blob of its UTF-8 bytes, made by the worker from slices posted one per
  // turn of the event loop: copying a string into a message costs the page its length, so no
  // turn copies more than a slice. A slice never ends between the two halves of a surrogate pair.
  const kSlice = 1 << 19;
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));
  const toBlob = async (text) => {
    const id = nextId++;
    const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    for (let at = 0; at < text.length;) {
      let end = Math.min(at + kSlice, text.length);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) --end;
      worker.postMessage({ id, op: 'part', data: text.slice(at, end) });
      at = end;
      await nextTurn();
    }
    worker.postMessage({ id, op: 'blob' });
    return answer;
  };

  window.jami = {
    // The hex armour of a text (its UTF-8 bytes).
    encryptToHex: (text) => call('encryptToHex', String(text)),
    // The text of hex armour; empty when the armour does not decipher.
    decryptFromHex: (hex) => call('decryptFromHex', String(hex)),
    // The kernel path the cipher runs: "simd128" or "portable".
    kernelPath: () => call('kernelPath'),
  };

  const $ = (id) => document.getElementById(id);

  // Every message in both of the page's languages. The text boxes' refusals are the page's own;
  // a file operation's refusal is the library's message (Chinese, as the jami tool prints it)
  // with its English after it, by its code (gongjv::jami_io::errc).
  const kTextRefusals = {
    'empty text': '无法加密: 文本为空 (cannot encrypt: the text is empty)',
    'empty armour': '无法解密: 没有密文 (cannot decrypt: there is no armour)',
    'not armour': '无法解密: 不是有效的密文 (cannot decrypt: not valid armour)',
  };
  const kFileRefusals = ['', 'cannot open the input file', 'the input file is empty',
    'the file may have been altered, or is not a valid encrypted file', 'cannot open the output file',
    'cannot write the output', 'out of memory', 'cancelled', 'the operation failed'];
  const kOutOfMemory = '内存不足 (jami: out of memory)';
  const refusalMessage = (error) => {
    if (kTextRefusals[error.code]) return kTextRefusals[error.code];
    if (error.code === 6 || /out of memory/.test(error.message)) return kOutOfMemory;
    if (kFileRefusals[error.code]) return `${error.message} (${kFileRefusals[error.code]})`;
    return `出错 (error): ${error.message}`;
  };
  window.jami.kernelPath().then((path) => { $('kernel-path').textContent = `kernels: ${path}`; });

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

  // ---- Text ----
  // A box shows a text up to kLargeText characters. A longer one (pasted, dropped, a dropped
  // file, or an answer) it holds aside as a Blob, saying how long it is, to save or copy: a text
  // box that lays out megabytes holds up the page for seconds. Long texts go to the worker as
  // Blobs and long answers come back as Blobs, as files do.
  const kLargeText = 1 << 18;
  const textBox = (id, fileName) => {
    const area = $(id);
    const panel = $(`${id}-held`);
    const size = panel.querySelector('.size');
    let held = null;  // the long text the box holds: a Blob, or the promise of one
    const show = (text) => {
      if (typeof text === 'string' && text.length <= kLargeText) {
        held = null;
        panel.hidden = true;
        area.hidden = false;
        area.value = text;
        return;
      }
      area.value = '';
      area.hidden = true;
      panel.hidden = false;
      const blob = typeof text === 'string' ? toBlob(text) : Promise.resolve(text);
      held = blob;
      size.textContent = '…';
      blob.then((b) => {
        if (held === blob) size.textContent = `${b.size} 字节, 太长, 不在此显示 (${b.size} bytes, too long to show here)`;
      });
    };
    // A dropped file: shown when it is UTF-8 text of up to kLargeText characters (no more than
    // four bytes a character), else held aside as it is, its bytes read in the worker.
    const showFile = async (file) => {
      if (file.size <= 4 * kLargeText) {
        held = file;  // until read: a later drop or text wins
        try {
          const text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
          if (held !== file) return;
          if (text.length <= kLargeText) {
            show(text);
            return;
          }
        } catch {
          if (held !== file) return;  // not UTF-8 text (or unreadable): held aside below
        }
      }
      show(file);
    };
    const take = (event, text) => {
      if (text.length <= kLargeText) return;
      event.preventDefault();
      show(text);
    };
    area.addEventListener('paste', (event) => take(event, event.clipboardData?.getData('text/plain') ?? ''));
    area.addEventListener('beforeinput', (event) => take(event, event.data ?? ''));
    area.addEventListener('drop', (event) => {
      const file = event.dataTransfer?.files[0];
      if (file) {
        event.preventDefault();
        showFile(file);
      } else {
        take(event, event.dataTransfer?.getData('text/plain') ?? '');
      }
    });
    panel.querySelector('.save').addEventListener('click', async () => download(await held, fileName));
    panel.querySelector('.copy').addEventListener('click', () => {
      navigator.clipboard.write([new ClipboardItem({ 'text/plain': held })])
        .then(() => textMessage('已复制 (copied)'), (error) => textMessage(`无法复制 (cannot copy): ${error.message}`));
    });
    panel.querySelector('.clear').addEventListener('click', () => {
      show('');
      area.focus();
    });
    return { text: async () => (held ? held : area.value), show };
  };
  const plain = textBox('plain', 'jami.txt');
  const armour = textBox('armour', 'jami-armour.txt');
  const textMessage = (text) => { $('text-message').textContent = text; };
  const textButtons = ['encrypt-text', 'decrypt-text'];
  const runText = async (op, box, answer) => {
    textMessage('');
    for (const id of textButtons) $(id).disabled = true;
    try {
      answer(await call(op, { text: await box.text(), large: kLargeText }));
    } catch (error) {
      textMessage(refusalMessage(error));
    } finally {
      for (const id of textButtons) $(id).disabled = false;
    }
  };
  $('encrypt-text').addEventListener('click', () => runText('encryptText', plain, armour.show));
  $('decrypt-text').addEventListener('click', () => runText('decryptText', armour, (text) => {
    plain.show(text);
    if (text === '') textMessage('已解密: 空文本 (decrypted: the empty text)');
  }));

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
      fileMessage(refusalMessage(error), true);
    } finally {
      for (const id of ['encrypt-file', 'decrypt-file']) $(id).disabled = !chosen;
    }
  };
  $('encrypt-file').addEventListener('click', () => run('encryptFile', (n) => `${n}.jami`));
  $('decrypt-file').addEventListener('click', () =>
    run('decryptFile', (n) => (n.endsWith('.jami') && n.length > 5 ? n.slice(0, -5) : `${n}.plain`)));
})();
