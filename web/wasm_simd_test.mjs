// Which WebAssembly has SIMD128 instructions: the page's SIMD probe (simd_probe.js) is valid
// exactly as its SIMD instructions are, the modules linked with SIMD have them, and every other
// module has none, so it runs in a browser without SIMD. A module's instructions are checked by
// Binaryen's validator with SIMD turned off.
//   JICHUAN_WASM_OPT         Binaryen's wasm-opt
//   JICHUAN_SIMD128_MODULES  the modules built with SIMD128 (comma-separated JavaScript files)
//   JICHUAN_BASELINE_MODULES the modules that must run without SIMD
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, describe, it } from 'node:test';
import { loadSimdProbe } from './browser.mjs';

describe('the SIMD probe', () => {
  const { kSimdProbe, hasWasmSimd } = loadSimdProbe();
  // Offsets of the probe's SIMD instructions (each 0xFD and its opcode): two splats, the
  // swizzle, any_true.
  const simd = [];
  for (let i = 0; i < kSimdProbe.length; ++i) if (kSimdProbe[i] === 0xfd) simd.push(i);

  it('is a valid module where WebAssembly has SIMD, and computes with it', async () => {
    assert.equal(simd.length, 4);
    assert.equal(WebAssembly.validate(kSimdProbe), true);
    assert.equal(hasWasmSimd(), true);
    const { instance } = await WebAssembly.instantiate(kSimdProbe);
    assert.equal(instance.exports.f(), 1);
  });

  it('is invalid once any of its SIMD instructions is not one', () => {
    for (const at of simd) {
      for (const [offset, byte] of [[0, 0xff], [1, 0x9a]]) {  // a prefix and an opcode nothing assigns
        const bytes = Uint8Array.from(kSimdProbe);
        bytes[at + offset] = byte;
        assert.equal(WebAssembly.validate(bytes), false, `byte ${at + offset} = ${byte}`);
      }
    }
  });

  it('tells no SIMD where validation refuses it', () => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => (bytes === kSimdProbe ? false : validate(bytes));
    try {
      assert.equal(hasWasmSimd(), false);
    } finally {
      WebAssembly.validate = validate;
    }
  });
});

describe('the modules', () => {
  const work = mkdtempSync(join(tmpdir(), 'wasm-simd-'));
  after(() => rmSync(work, { recursive: true, force: true }));
  const list = (name) => (process.env[name] || '').split(',').filter((file) => file !== '');

  // The WebAssembly inside a single-file module's JavaScript, as a file of its own.
  function extract(file) {
    const match = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(readFileSync(file, 'utf8'));
    assert.ok(match, `${file} holds no WebAssembly`);
    const wasm = join(work, `${basename(file)}.wasm`);
    writeFileSync(wasm, Buffer.from(match[1], 'base64'));
    assert.equal(WebAssembly.validate(readFileSync(wasm)), true, `${file}: not valid WebAssembly`);
    return wasm;
  }
  // Binaryen's validator on a module with every feature but SIMD: its status and first errors.
  function validateWithoutSimd(wasm) {
    const r = spawnSync(process.env.JICHUAN_WASM_OPT, ['--all-features', '--disable-simd', wasm, '-o', '/dev/null'],
      { encoding: 'utf8', maxBuffer: 1 << 30 });
    return { status: r.status, errors: r.stderr.slice(0, 2000) };
  }

  it('lists modules of both kinds', () => {
    assert.ok(list('JICHUAN_SIMD128_MODULES').length > 0);
    assert.ok(list('JICHUAN_BASELINE_MODULES').length > 0);
  });

  it('has SIMD instructions in the modules built with SIMD128', () => {
    for (const file of list('JICHUAN_SIMD128_MODULES')) {
      const { status, errors } = validateWithoutSimd(extract(file));
      assert.notEqual(status, 0, `${file} has no SIMD instruction`);
      assert.match(errors, /SIMD/, file);
    }
  });

  it('has none in any other module', () => {
    for (const file of list('JICHUAN_BASELINE_MODULES')) {
      const { status, errors } = validateWithoutSimd(extract(file));
      assert.equal(status, 0, `${file} needs more than baseline WebAssembly:\n${errors}`);
    }
  });
});
