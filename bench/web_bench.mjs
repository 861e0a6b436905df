// The pages measured in headless Chromium against the native build, as ratios from one run.
//   node bench/web_bench.mjs [--game] [WASM_BUILD [NATIVE_BUILD]]   (defaults build/wasm, build/native)
// The native programs (game, jami_bench) must be built: cmake --build --preset native. --game
// measures the game's page only (load, frame, hold).
// With each renderer of the page's terminal (WebGL, and the DOM renderer of a browser with
// WebGL turned off; the renderer that drew is named):
//   load      jichuan.html opened from disk to its first frame written, median of five, against
//             the terminal build's start to its first frame in a pseudo-terminal (aim: 400 ms, and
//             with WebGL no slower than without); and the page's main-thread CPU time up to that
//             write (the trace's thread time of its tasks), median of five more pages: what the
//             load costs the page itself, which a busy machine stretches less than the wall time
//   floor     the same load with one part of the page only, medians of five: the page with the
//             terminal alone (xterm.js started, the terminal opened and the game's first frame
//             written to it: no module) and the game's module alone (started, its first frame
//             written to a console that keeps it: no terminal), wall time and main-thread CPU
//             time, both from the traced pages; what the page's load cannot go below here
//   first     cells walked by a 0.5 s hold of S begun as the first frame shows, in five pages each
//             opened once the one before has closed (aim: 9 of the game's 10 at least)
//   frame     the game's first frame written to the page's terminal 50 ms after the last, as the
//             game writes them, until drawn: the page's main-thread time per frame (the browser's
//             own count of its tasks, less that of 50 ms without a frame), against the game's
//             50 ms step; and the time from the write to the terminal's render, which waits for
//             the display's next frame (16.7 ms apart)
//   hold      cells walked down the first column while S is held for 0.5 s (and back up with W),
//             median of five in the page in use, on a quiet machine and beside a CPU-heavy process,
//             against the game's pace (a step every kPollEvery x kPassWaitMs = 50 ms: 10 cells);
//             and in five fresh pages, each opened as the one before closes (the browser's teardown
//             of a page with WebGL holds up the next one's first steps)
//   encrypt   encryptFiveTimes of 1 MiB and 64 MiB in each of the page's two modules (SIMD128
//             and baseline, in a worker) against the native portable and best paths (jami_bench)
//   size      the shipped pages' sizes against the 1.5 MiB aim, jichuan.html's against 800 KB
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, openPage, recordTerminalWrites, renderers, shippedPages, waitForScreen } from '../web/browser.mjs';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const args = process.argv.slice(2);
const gameOnly = args[0] === '--game';
if (gameOnly) args.shift();
const wasm = resolve(args[0] || join(root, 'build/wasm'));
const native = resolve(args[1] || join(root, 'build/native'));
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

// The page's main-thread time so far, in ms (the browser's count of its tasks).
async function mainThreadMs(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

// The game's page with its first frame on screen, its terminal's writes recorded; with `settled`,
// once the renderer it draws with from then on has taken over (WebGL comes after the first frame).
async function openGame(browser, { settled = false } = {}) {
  const opened = await openPage(browser, join(pages, 'jichuan.html'), { before: recordTerminalWrites });
  await waitForScreen(opened.page, '坐标:(1,1)');
  if (settled) {
    const want = await opened.page.evaluate(() =>
      (typeof WebglAddon !== 'undefined' || document.getElementById('webgl-js')) &&
      !!document.createElement('canvas').getContext('webgl2'));
    if (want) await opened.page.waitForFunction(() => window.terminalRenderer === 'webgl', { timeout: 60000 });
  }
  return opened.page;
}

// Load: ms from the navigation to the first frame's write, median of five fresh pages.
async function loadTimes(browser) {
  const loads = [];
  for (let i = 0; i < 5; ++i) {
    const page = await openGame(browser);
    loads.push(await page.evaluate(() =>
      window.terminalWriteTimes[window.terminalWrites.findIndex((w) => w.length > 1000)]));
    await page.close();
  }
  return median(loads);
}

// Load's CPU: the page's main-thread CPU ms (thread time of its tasks, from Chromium's trace) from
// the navigation to the first frame's write, median of five fresh pages. `file` (jichuan.html by
// default) with `firstFrame(page)`, which waits for the first frame and gives its time since the
// navigation; `wall` gets the pages' times to their first frame.
async function loadCpuTimes(browser, { file = join(pages, 'jichuan.html'), firstFrame = gameFirstFrame, wall = [] } = {}) {
  const cpu = [];
  for (let i = 0; i < 5; ++i) {
    const page = await browser.newPage();
    await recordTerminalWrites(page);
    await page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
                                            'blink.user_timing'] });
    await page.goto(pathToFileURL(file).href);
    const first = await firstFrame(page);
    wall.push(first);
    const events = JSON.parse(Buffer.from(await page.tracing.stop()).toString('utf8')).traceEvents;
    await page.close();
    // The page's main thread: the one that ran its inline scripts.
    const thread = (e) => `${e.pid}/${e.tid}`;
    const main = thread(events.find((e) => e.name === 'EvaluateScript' &&
      String(e.args?.data?.url).endsWith('.html')));
    const start = Math.min(...events.filter((e) => e.name === 'navigationStart' && thread(e) === main)
      .map((e) => e.ts));
    const end = start + first * 1000;
    let ms = 0;
    let last = -Infinity;  // the end of the task counted last (tasks nest: only outermost ones count)
    for (const e of events.filter((t) => t.name === 'RunTask' && t.ph === 'X' && thread(t) === main)
      .sort((a, b) => a.ts - b.ts)) {
      if (e.ts < last) continue;
      last = e.ts + e.dur;
      if (e.ts >= start && e.ts < end) ms += (e.tdur ?? e.dur) / 1000;
    }
    cpu.push(ms);
  }
  return median(cpu);
}

// The game page's first frame: waited for on screen, its write's time since the navigation.
async function gameFirstFrame(page) {
  await waitForScreen(page, '坐标:(1,1)');
  return page.evaluate(() =>
    window.terminalWriteTimes[window.terminalWrites.findIndex((w) => w.length > 1000)]);
}

// Floor: pages with one part of the game's page each, built into a folder of their own from the
// same parts (web/inline.mjs): the terminal alone, writing the game's first frame (its bytes, as the
// game's page wrote them) once started, and the module alone, its output kept by a console with
// no terminal; each measured as loadCpuTimes measures the game's page.
// Returns { terminal: { load, cpu }, module: { load, cpu } }, medians of five, in ms.
async function floorTimes(browser) {
  const game = await openGame(browser);
  const frame = await game.evaluate(() => window.terminalWrites.find((w) => w.length > 1000));
  await game.close();
  const dir = mkdtempSync(join(tmpdir(), 'web-bench-floor-'));
  const web = join(root, 'web');
  const xterm = join(web, 'node_modules/@xterm');
  const common = [`xterm_js=${xterm}/xterm/lib/xterm.mjs`, `xterm_css=${xterm}/xterm/css/xterm.css`,
    `page_css=${web}/page.css`, `offline_js=${web}/offline_page.js`, `unpack_js=${web}/unpack_page.js`,
    `webgl_js=${xterm}/addon-webgl/lib/addon-webgl.js`, `terminal_js=${web}/terminal_page.js`,
    `module_js=${join(wasm, 'game/jichuan_web.js')}`];
  const template = readFileSync(join(web, 'jichuan.html.in'), 'utf8');
  const build = (name, text, pageJs) => {
    writeFileSync(join(dir, `${name}.html.in`), text);
    writeFileSync(join(dir, `${name}.js`), pageJs);
    execFileSync(process.execPath, [join(web, 'inline.mjs'), join(dir, `${name}.html.in`),
      join(dir, `${name}.html`), ...common, `page_js=${join(dir, `${name}.js`)}`]);
    return join(dir, `${name}.html`);
  };
  const terminalPage = build('terminal', template.replace(/^.*\{\{module_js:packed\}\}.*\n/m, ''), `
    'use strict';
    const terminal = openPageTerminal({ shownCols: 52 });
    terminal.write(Uint8Array.from(atob('${Buffer.from(frame).toString('base64')}'), (c) => c.charCodeAt(0)));
  `);
  const modulePage = build('module', template.replace(/^.*\{\{(xterm_js|webgl_js|terminal_js):packed\}\}.*\n/gm, '')
    .replace(/^.*\{\{terminal_js\}\}.*\n/m, ''), `
    'use strict';
    let output = [];
    const take = (bytes) => {
      if (output.length === 0) {
        queueMicrotask(() => {
          if (output.length > 1000 && window.firstFrameMs === undefined) window.firstFrameMs = performance.now();
          output = [];
        });
      }
      output.push(...bytes);
    };
    const io = { write: take, stdoutBytes: take, stdoutByte: (byte) => take([byte]), keyHeld: () => false,
                      keysChangedMs: () => 0, takeInput: () => new Uint8Array(0), size: () => [27, 80, 640, 486] };
    createJichuan({ gongjvTerminal: io, stdout: io.stdoutByte })
      .then((module) => module.ccall('jichuan_play', 'number', [], [], { async: true }));
  `);
  const result = {};
  try {
    const terminalWall = [];
    const terminalCpu = await loadCpuTimes(browser, { file: terminalPage, wall: terminalWall, firstFrame: async (page) => {
      await waitForScreen(page, '坐标:(1,1)');
      return page.evaluate(() => window.terminalWriteTimes.find((t, i) => window.terminalWrites[i].length > 1000));
    } });
    result.terminal = { load: median(terminalWall), cpu: terminalCpu };
    const moduleWall = [];
    const moduleCpu = await loadCpuTimes(browser, { file: modulePage, wall: moduleWall, firstFrame: async (page) => {
      await page.waitForFunction(() => window.firstFrameMs !== undefined, { timeout: 60000 });
      return page.evaluate(() => window.firstFrameMs);
    } });
    result.module = { load: median(moduleWall), cpu: moduleCpu };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return result;
}

// Frame: the page's main-thread ms per frame and the ms from a write to its render, medians of
// 40. Each frame's 50 ms is paired with 50 ms without one: the frame's time is the difference.
async function measureFrame(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const step = (write) => page.evaluate(async (write) => {
    await new Promise((resolve) => setTimeout(resolve, 50));
    if (!write) return 0;
    const frame = new Uint8Array(window.terminalWrites.find((w) => w.length > 1000));
    const t0 = performance.now();
    await new Promise((done) => {
      const rendered = window.terminal.onRender(() => {
        rendered.dispose();
        done();
      });
      window.terminal.write(frame);
    });
    return performance.now() - t0;
  }, write);
  const mainThread = [];
  const latencies = [];
  for (let i = 0; i < 40; ++i) {
    const t0 = await mainThreadMs(cdp);
    await step(false);
    const t1 = await mainThreadMs(cdp);
    latencies.push(await step(true));
    const t2 = await mainThreadMs(cdp);
    mainThread.push(t2 - t1 - (t1 - t0));
  }
  await cdp.detach();
  return { mainThread: median(mainThread), latency: median(latencies) };
}

// The row the player stands on, from the status line.
const playerRow = (page) => page.evaluate(() =>
  Number(/坐标:\(1,(\d+)\)/.exec(window.terminal.buffer.active.getLine(26).translateToString(true))[1]));

// Hold: the cells a 0.5 s hold walks from the first column's top down (S), or from further down
// back up to the top (W).
async function hold(page) {
  const from = await playerRow(page);
  const key = from === 1 ? 'KeyS' : 'KeyW';
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.keyboard.up(key);
  // The last step's frame is on screen once the row stays for two steps (100 ms).
  let to = await playerRow(page);
  for (let last = NaN; to !== last; to = await playerRow(page)) {
    last = to;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return Math.abs(to - from);
}

// Holds in one open page, down and back up in turn: the pace of a page in use.
async function holdsInPage(page, count) {
  const cells = [];
  for (let i = 0; i < count; ++i) cells.push(await hold(page));
  return cells;
}

// A hold in a fresh page, opened as the one before closes: the browser is still tearing the other
// page down (its compositor waits for the GPU process) while the first steps are taken.
async function holdInFreshPage(browser) {
  const page = await openGame(browser);
  const cells = await hold(page);
  await page.close();
  return cells;
}

// A hold begun as the first frame shows, in a page opened once the one before has gone.
async function holdFromFirstFrame(browser) {
  const page = await openGame(browser);
  const cells = await hold(page);
  await page.close();
  await new Promise((resolve) => setTimeout(resolve, 1000));  // the closed page's teardown
  return cells;
}

// A CPU-heavy process beside the browser until stopped.
function startHog() {
  const hog = spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' });
  return () => hog.kill();
}

let browser = null;
try {
  const nativeLoad = nativeFirstFrameMs();
  // ---- load, frame and hold with each renderer
  const frames = {};
  const loads = {};
  for (const renderer of renderers) {
    browser = await launchBrowser({ renderer });
    loads[renderer] = await loadTimes(browser);
    const loadCpu = await loadCpuTimes(browser);
    const floor = await floorTimes(browser);
    const first = [];
    for (let i = 0; i < 5; ++i) first.push(await holdFromFirstFrame(browser));
    const page = await openGame(browser, { settled: true });
    const drawn = await page.evaluate(() => window.terminalRenderer);
    const frame = await measureFrame(page);
    frames[renderer] = frame.mainThread;
    const quiet = await holdsInPage(page, 5);
    const stopHog = startHog();
    let loaded;
    try {
      loaded = await holdsInPage(page, 5);
    } finally {
      stopHog();
    }
    await page.close();
    const fresh = [];
    for (let i = 0; i < 5; ++i) fresh.push(await holdInFreshPage(browser));
    await browser.close();
    browser = null;
    console.log(`${renderer} (drawn by the ${drawn} renderer once settled; the first frame by the DOM renderer)`);
    row('  load to first frame', loads[renderer], 'ms', nativeLoad, 'native start to first frame');
    row('', loads[renderer], 'ms', 400, 'the 400 ms aim');
    if (renderer !== renderers[0]) row('', loads[renderers[0]], 'ms', loads[renderer], `${renderer} load (${renderers[0]} / ${renderer})`);
    row('  ... main-thread CPU to first frame', loadCpu, 'ms', loads[renderer], 'load to first frame');
    row('  floor: terminal alone, first frame', floor.terminal.load, 'ms', loads[renderer], 'the page\'s load');
    row('  ... main-thread CPU', floor.terminal.cpu, 'ms', loadCpu, 'the page\'s main-thread CPU');
    row('  floor: module alone, first frame', floor.module.load, 'ms', loads[renderer], 'the page\'s load');
    row('  ... main-thread CPU', floor.module.cpu, 'ms', loadCpu, 'the page\'s main-thread CPU');
    row(`  hold from the first frame (${first.join(' ')})`, median(first), '', 10, 'the game\'s pace (10)');
    row('  frame: main-thread time', frame.mainThread, 'ms', 50, 'the game\'s step (50 ms)');
    if (renderer !== renderers[0]) {
      row('', frame.mainThread, 'ms', frames[renderers[0]], `${renderers[0]}`);
    }
    row('  frame: write to render', frame.latency, 'ms', 50, 'the game\'s step (50 ms)');
    row(`  0.5 s hold (${quiet.join(' ')})`, median(quiet), '', 10, 'the game\'s pace (10)');
    row(`  ... beside a CPU hog (${loaded.join(' ')})`, median(loaded), '', 10, 'the game\'s pace (10)');
    row(`  ... in a fresh page (${fresh.join(' ')})`, median(fresh), '', 10, 'the game\'s pace (10)');
  }
  if (gameOnly) process.exit(0);

  browser = await launchBrowser();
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
  for (const page of shippedPages) {
    row(`${page} size`, statSync(join(pages, page)).size / 1048576, 'MiB', 1.5, 'the 1.5 MiB aim');
  }
  row('jichuan.html size', statSync(join(pages, 'jichuan.html')).size / 1e3, 'KB', 800, 'the 800 KB aim');
} finally {
  await browser?.close();
}
