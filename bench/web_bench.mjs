// The pages measured in headless Chromium against the native build, as ratios from one run.
//   node bench/web_bench.mjs [WASM_BUILD [NATIVE_BUILD]]   (defaults build/wasm, build/native)
// The native programs (game, jami_bench) must be built: cmake --build --preset native.
//   load      jichuan.html opened from disk to its first frame on screen, against the terminal
//             build's start to its first frame in a pseudo-terminal
//   frame     one frame of the game written to the page's terminal and drawn, against building one
//             frame natively (frame_build; the native terminal's drawing is not measurable)
//   hold      cells walked down the first column while S is held for 0.5 s, against the game's
//             pace (a step every kPollEvery x kPassWaitMs = 50 ms: 10 cells)
//   encrypt   encryptFiveTimes of 1 MiB and 64 MiB in each of the page's two modules (SIMD128
//             and baseline, in a worker) against the native portable and best paths (jami_bench)
//   size      the pages' sizes against the 1.5 MiB aim
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, recordTerminalWrites, waitForScreen } from '../web/browser.mjs';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const wasm = resolve(process.argv[2] || join(root, 'build/wasm'));
const native = resolve(process.argv[3] || join(root, 'build/native'));
const pages = join(wasm, 'pages');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (name, value, unit, base, baseName) =>
  console.log(`${name.padEnd(34)} ${value.toFixed(2).padStart(10)} ${unit.padEnd(3)}` +
    (base ? `  ${(value / base).toFixed(2).padStart(8)} x ${baseName}` : ''));

// Native: start to first frame in a pseudo-terminal (ms), median of five.
function nativeFirstFrameMs() {
  const script = join(root, 'web/native_first_frame.py');
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const t = process.hrtime.bigint();
    execFileSync('python3', [script, join(native, 'game/jichuan')]);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return median(times);
}

// Native Google Benchmark results by name, real time in ms.
function nativeBench(binary, filter) {
  const file = join(mkdtempSync(join(tmpdir(), 'web-bench-')), 'out.json');
  spawnSync(join(native, 'bench', binary),
    [`--benchmark_filter=${filter}`, `--benchmark_out=${file}`, '--benchmark_out_format=json'],
    { stdio: 'ignore' });
  const result = {};
  for (const b of JSON.parse(readFileSync(file, 'utf8')).benchmarks) {
    const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    result[b.name.replace(/(\/\d+)+$/, '')] = b.real_time * scale;
  }
  rmSync(dirname(file), { recursive: true, force: true });
  return result;
}

const browser = await launchBrowser();
try {
  // ---- load to first frame
  const loads = [];
  let framePage;
  for (let i = 0; i < 5; ++i) {
    const { page } = await openPage(browser, join(pages, 'jichuan.html'), { before: recordTerminalWrites });
    await waitForScreen(page, '坐标:(1,1)');
    loads.push(await page.evaluate(() =>
      window.terminalWriteTimes[window.terminalWrites.findIndex((w) => w.length > 1000)]));
    if (i < 4) await page.close();
    else framePage = page;
  }
  const nativeLoad = nativeFirstFrameMs();
  row('load to first frame', median(loads), 'ms', nativeLoad, 'native start to first frame');

  // ---- one frame written and drawn in the page
  const pageFrame = await framePage.evaluate(async () => {
    const frame = new Uint8Array(window.terminalWrites.find((w) => w.length > 1000));
    const t0 = performance.now();
    const n = 100;
    for (let i = 0; i < n; ++i) {
      await new Promise((done) => {
        const rendered = window.terminal.onRender(() => {
          rendered.dispose();
          done();
        });
        window.terminal.write(frame);
      });
    }
    return (performance.now() - t0) / n;
  });
  const frameBuild = nativeBench('game_bench', '^frame_build$').frame_build;
  row('frame written and drawn', pageFrame, 'ms', frameBuild, 'native frame build');
  await framePage.close();

  // ---- a 0.5 s hold: how far the game walks, against its pace
  const walks = [];
  for (let i = 0; i < 3; ++i) {
    const { page } = await openPage(browser, join(pages, 'jichuan.html'));
    await waitForScreen(page, '坐标:(1,1)');
    await page.keyboard.down('KeyS');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await page.keyboard.up('KeyS');
    const status = await page.evaluate(() =>
      window.terminal.buffer.active.getLine(26).translateToString(true));
    walks.push(Number(/坐标:\(1,(\d+)\)/.exec(status)[1]) - 1);
    await page.close();
  }
  row('cells walked by a 0.5 s hold', median(walks), '', 10, 'the game\'s pace (10)');

  // ---- encryptFiveTimes in each of the page's modules, in a worker of its own
  const { page: jamiPage } = await openPage(browser, join(pages, 'jami.html'));
  const pageEncrypt = {};
  for (const path of ['simd128', 'portable']) {
    pageEncrypt[path] = await jamiPage.evaluate(async (path) => {
      const bench = `
        self.onmessage = async ({ data: sizes }) => {
          const m = await createJami();
          const out = { path: m.UTF8ToString(m._jami_kernel_path()) };
          for (const n of sizes) {
            const p = m._malloc(n);
            m.HEAPU8.fill(7, p, p + n);
            const times = [];
            for (let i = 0; i < (n > 8e6 ? 3 : 10); ++i) {
              const t = performance.now();
              m._jami_encrypt_bytes(p, n);
              times.push(performance.now() - t);
              m._jami_clear_result();
            }
            m._free(p);
            out[n] = times.sort((a, b) => a - b)[times.length >> 1];
          }
          self.postMessage(out);
        };`;
      const source = `${document.getElementById(`jami-module-${path}`).textContent}\n${bench}`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      return new Promise((done) => {
        worker.onmessage = (e) => {
          worker.terminate();
          done(e.data);
        };
        worker.postMessage([1 << 20, 64 << 20]);
      });
    }, path);
    if (pageEncrypt[path].path !== path) throw new Error(`the ${path} module runs ${pageEncrypt[path].path}`);
  }
  const nb = nativeBench('jami_bench',
    'encrypt_five_times_path/(1|64)MiB/|encryptFiveTimes/(1|64)MiB/');
  const best = (size) => nb[`encryptFiveTimes/${size}`];
  const portable = (size) => nb[`encrypt_five_times_path/${size}/portable`];
  for (const [size, bytes] of [['1MiB', 1 << 20], ['64MiB', 64 << 20]]) {
    for (const path of ['simd128', 'portable']) {
      const ms = pageEncrypt[path][bytes];
      row(`encryptFiveTimes/${size} page ${path}`, ms, 'ms', portable(size), 'native portable');
      row('', ms, 'ms', best(size), 'native best');
    }
    row('', pageEncrypt.portable[bytes], 'ms', pageEncrypt.simd128[bytes], 'page simd128');
  }

  // ---- sizes
  for (const page of ['jichuan.html', 'jami.html', 'gongjv-demo.html']) {
    row(`${page} size`, statSync(join(pages, page)).size / 1048576, 'MiB', 1.5, 'the 1.5 MiB aim');
  }
} finally {
  await browser.close();
}
