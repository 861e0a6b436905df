// The cipher's worker (after the module's script in the same worker source):
// answers the page's requests, so large files never hold up the page.
'use strict';

const jamiReady = createJami();
// How many bytes go between two progress reports while copying.
const kSlice = 8 << 20;

// Copies bytes into the module's memory in slices, reporting progress from `from` to `to`.
function copyIn(m, bytes, ptr, report, from, to) {
  for (let at = 0; at < bytes.length; at += kSlice) {
    m.HEAPU8.set(bytes.subarray(at, at + kSlice), ptr + at);
    report(from + ((to - from) * Math.min(at + kSlice, bytes.length)) / bytes.length);
  }
}

// Copies n bytes out of the module's memory into a new buffer, in slices.
function copyOut(m, ptr, n, report, from, to) {
  const out = new Uint8Array(n);
  for (let at = 0; at < n; at += kSlice) {
    const end = Math.min(at + kSlice, n);
    out.set(m.HEAPU8.subarray(ptr + at, ptr + end), at);
    report(from + ((to - from) * end) / n);
  }
  return out;
}

// Runs fn with `bytes` (a text) in the module's memory.
function withBytes(m, bytes, fn) {
  const ptr = m._malloc(Math.max(bytes.length, 1));
  if (ptr === 0) throw new Error('jami: out of memory');
  try {
    m.HEAPU8.set(bytes, ptr);
    return fn(ptr, bytes.length);
  } finally {
    m._free(ptr);
  }
}

const operations = {
  encryptToHex(m, text) {
    const hex = withBytes(m, new TextEncoder().encode(text), (ptr, n) => m._jami_encrypt_to_hex(ptr, n));
    try {
      return { value: m.UTF8ToString(hex) };
    } finally {
      m._free(hex);
    }
  },
  decryptFromHex(m, hex) {
    const size = m._malloc(4);
    try {
      const text = withBytes(m, new TextEncoder().encode(hex),
        (ptr, n) => m._jami_decrypt_from_hex(ptr, n, size));
      if (text === 0) return { value: '' };
      const bytes = m.HEAPU8.slice(text, text + m.HEAPU32[size >> 2]);
      m._free(text);
      return { value: new TextDecoder().decode(bytes) };
    } finally {
      m._free(size);
    }
  },
  // The page's text boxes: a text (a string, or a Blob when large) to hex armour and back. The
  // answer is a string, or a Blob when it is longer than `large` bytes (the page shows no such
  // text in a box). The empty text is refused, as the tool's armour refuses it; armour is read
  // as the tool reads it: one line end after it is dropped ("\n" or "\r\n"), nothing else, and
  // the empty text's armour ("05") gives the empty text.
  async encryptText(m, { text, large }) {
    const bytes = await textBytes(text);
    if (bytes.length === 0) return { error: 'empty', code: 'empty text' };
    const hex = withBytes(m, bytes, (ptr, n) => m._jami_encrypt_to_hex(ptr, n));
    if (hex === 0) throw new Error('jami: out of memory');
    try {
      return { value: textAnswer(m.HEAPU8.subarray(hex, m.HEAPU8.indexOf(0, hex)), large) };
    } finally {
      m._free(hex);
    }
  },
  async decryptText(m, { text, large }) {
    const bytes = withoutLineEnd(await textBytes(text));
    if (bytes.length === 0) return { error: 'empty', code: 'empty armour' };
    const size = m._malloc(4);
    try {
      const plain = withBytes(m, bytes, (ptr, n) => m._jami_decrypt_from_hex(ptr, n, size));
      if (plain === 0) return { error: 'not armour', code: 'not armour' };
      try {
        return { value: textAnswer(m.HEAPU8.subarray(plain, plain + m.HEAPU32[size >> 2]), large) };
      } finally {
        m._free(plain);
      }
    } finally {
      m._free(size);
    }
  },
  kernelPath(m) { return { value: m.UTF8ToString(m._jami_kernel_path()) }; },
  encryptFile(m, file, report) { return fileOperation(m, file, report, m._jami_encrypt_bytes); },
  decryptFile(m, file, report) { return fileOperation(m, file, report, m._jami_decrypt_bytes); },
};

// The UTF-8 bytes of a text given as a string or a Blob (or File).
async function textBytes(text) {
  return typeof text === 'string' ? new TextEncoder().encode(text) : new Uint8Array(await text.arrayBuffer());
}

// Bytes without one line end ("\n" or "\r\n") at their end, as `jami unarmor` reads armour.
function withoutLineEnd(bytes) {
  let end = bytes.length;
  if (end > 0 && bytes[end - 1] === 0x0a) --end;
  if (end < bytes.length && end > 0 && bytes[end - 1] === 0x0d) --end;
  return bytes.subarray(0, end);
}

// A text in the module's memory for the page: a string, or past `large` bytes a Blob (a copy,
// which reaches the page without another).
function textAnswer(bytes, large) {
  if (bytes.length <= large) return new TextDecoder().decode(bytes);
  return new Blob([bytes], { type: 'text/plain;charset=utf-8' });
}

// A whole file (a File or Blob, read here, off the page's thread) through the module: 0-10 %
// copying in, 10-90 % the cipher (as its progress callback tells), 90-100 % copying out; the
// result is a Blob for the page to save.
async function fileOperation(m, file, report, run) {
  let bytes = new Uint8Array(await file.arrayBuffer());
  const ptr = m._malloc(Math.max(bytes.length, 1));
  if (ptr === 0) throw new Error('jami: out of memory');
  let ok;
  try {
    copyIn(m, bytes, ptr, report, 0, 0.1);
    const n = bytes.length;
    bytes = null;  // the file's bytes can go before the result is made
    m.jamiProgress = (done, total) => {
      if (total > 0) report(0.1 + (0.8 * done) / total);
      return true;
    };
    ok = run(ptr, n);
  } finally {
    m.jamiProgress = null;
    m._free(ptr);
  }
  try {
    if (!ok) return { error: m.UTF8ToString(m._jami_refusal()), code: m._jami_refusal_code() };
    const out = copyOut(m, m._jami_result(), m._jami_result_size(), report, 0.9, 1);
    return { value: new Blob([out], { type: 'application/octet-stream' }) };
  } finally {
    m._jami_clear_result();
  }
}

// The slices of long strings the page is sending (toBlob in jami_page.js), by request.
const parts = new Map();

self.onmessage = async (event) => {
  const { id, op, data } = event.data;
  if (op === 'part') {
    if (!parts.has(id)) parts.set(id, []);
    parts.get(id).push(data);
    return;
  }
  if (op === 'blob') {
    const text = parts.get(id) ?? [];
    parts.delete(id);
    self.postMessage({ id, value: new Blob(text, { type: 'text/plain;charset=utf-8' }) });
    return;
  }
  const m = await jamiReady;
  const report = (fraction) => self.postMessage({ id, progress: fraction });
  let answer;
  try {
    answer = await operations[op](m, data, report);
  } catch (error) {
    answer = { error: String(error.message || error) };
  }
  self.postMessage({ id, value: answer.value, error: answer.error, code: answer.code });
};
