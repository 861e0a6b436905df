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

// Runs fn with `bytes` (a short text) in the module's memory.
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
  kernelPath(m) { return { value: m.UTF8ToString(m._jami_kernel_path()) }; },
  encryptFile(m, file, report) { return fileOperation(m, file, report, m._jami_encrypt_bytes); },
  decryptFile(m, file, report) { return fileOperation(m, file, report, m._jami_decrypt_bytes); },
};

// A whole file (a File or Blob, read here, off the page's thread) through the module: 0-40 %
// copying in, the cipher, 60-100 % copying out; the result is a Blob for the page to save.
async function fileOperation(m, file, report, run) {
  let bytes = new Uint8Array(await file.arrayBuffer());
  const ptr = m._malloc(Math.max(bytes.length, 1));
  if (ptr === 0) throw new Error('jami: out of memory');
  let ok;
  try {
    copyIn(m, bytes, ptr, report, 0, 0.4);
    const n = bytes.length;
    bytes = null;  // the file's bytes can go before the result is made
    ok = run(ptr, n);
  } finally {
    m._free(ptr);
  }
  try {
    if (!ok) return { error: m.UTF8ToString(m._jami_refusal()) };
    const out = copyOut(m, m._jami_result(), m._jami_result_size(), report, 0.6, 1);
    return { value: new Blob([out], { type: 'application/octet-stream' }) };
  } finally {
    m._jami_clear_result();
  }
}

self.onmessage = async (event) => {
  const { id, op, data } = event.data;
  const m = await jamiReady;
  const report = (fraction) => self.postMessage({ id, progress: fraction });
  let answer;
  try {
    answer = await operations[op](m, data, report);
  } catch (error) {
    answer = { error: String(error.message || error) };
  }
  self.postMessage({ id, value: answer.value, error: answer.error });
};
