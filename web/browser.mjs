// Headless Chromium for the page tests and benchmarks: a fresh profile, no
// network (every request that is not file:, data: or blob: is refused and
// counted), and helpers to read the page's terminal.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import puppeteer from 'puppeteer-core';

// The pages' SIMD probe (simd_probe.js) run here as a page runs it: its bytes (kSimdProbe) and
// its test (hasWasmSimd).
export function loadSimdProbe() {
  const context = vm.createContext({ WebAssembly });
  const source = readFileSync(fileURLToPath(new URL('simd_probe.js', import.meta.url)), 'utf8');
  vm.runInContext(`${source}\nthis.probe = { kSimdProbe, hasWasmSimd };`, context);
  return context.probe;
}

// The pages as pages.json lists them: { name, shipped, template, modules, parts }.
export const pageList = JSON.parse(readFileSync(fileURLToPath(new URL('pages.json', import.meta.url)), 'utf8')).pages;
// The names of the pages shipped (in the pages' zip, kept by the service worker).
export const shippedPages = pageList.filter((page) => page.shipped).map((page) => page.name);

// The renderers a page's terminal draws with: 'webgl' where the browser gives WebGL (with no GPU,
// its software rasteriser, SwiftShader), 'dom' where it has none.
export const renderers = ['webgl', 'dom'];

// Starts the browser; close() ends it and removes its profile. `renderer` 'dom' starts it with
// WebGL turned off, as a browser without it: the pages' terminals then draw with their DOM
// renderer. The default is JICHUAN_RENDERER, else 'webgl'. `scaleFactor`: the screen's device
// pixels per CSS pixel, as a phone's screen has them (--force-device-scale-factor). A page's
// emulated factor (a viewport's deviceScaleFactor) misleads with WebGL: the renderer draws for the
// real device pixels. Pages at such a factor take viewports with deviceScaleFactor 0 (no
// emulation).
export async function launchBrowser({ renderer = process.env.JICHUAN_RENDERER || 'webgl', scaleFactor } = {}) {
  if (!renderers.includes(renderer)) throw new Error(`unknown renderer ${renderer}`);
  const profile = mkdtempSync(join(tmpdir(), 'jichuan-chromium-'));
  const args = [
    '--headless=new',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    `--user-data-dir=${profile}`,
    // With no GPU, the compositor too draws with SwiftShader: a WebGL canvas is then composited
    // as it is, where software compositing would read each frame's pixels back.
    ...(renderer === 'webgl' ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader']
                             : ['--disable-gpu', '--disable-webgl']),
  ];
  if (scaleFactor) args.push(`--force-device-scale-factor=${scaleFactor}`);
  // Chromium's sandbox cannot start as root (the CI containers); elsewhere it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    defaultViewport: { width: 1280, height: 800 },
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens a page file with the network shut: `blocked` lists every refused request, `errors` the
// page's uncaught errors, `consoleErrors` the errors and warnings it logged.
export async function openPage(browser, file, { before } = {}) {
  const page = await browser.newPage();
  const blocked = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (/^(file|data|blob):/.test(url)) {
      request.continue();
    } else {
      blocked.push(url);
      request.abort('blockedbyclient');
    }
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const consoleErrors = [];  // errors and warnings the page logged
  page.on('console', (message) => {
    // The terminal's idle-time scheduler notes when a busy machine let one of its tasks run past
    // the idle period: a note on timing, not a fault.
    if (/^task queue exceeded allotted deadline by \d+ms$/.test(message.text())) return;
    if (message.type() === 'error' || message.type() === 'warn') consoleErrors.push(message.text());
  });
  if (before) await before(page);
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  return { page, blocked, errors, consoleErrors };
}

// Records every write to window.terminal, as bytes, in window.terminalWrites and its time since
// the navigation began in window.terminalWriteTimes (installed before the page's scripts run).
export async function recordTerminalWrites(page) {
  await page.evaluateOnNewDocument(() => {
    window.terminalWrites = [];
    window.terminalWriteTimes = [];
    let terminal;
    Object.defineProperty(window, 'terminal', {
      configurable: true,
      get: () => terminal,
      set: (value) => {
        terminal = value;
        const write = value.write.bind(value);
        value.write = (data, callback) => {
          const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
          window.terminalWrites.push(Array.from(bytes));
          window.terminalWriteTimes.push(performance.now());
          return write(data, callback);
        };
      },
    });
  });
}

// The terminal's screen as text lines (trailing blanks removed).
export async function screenLines(page) {
  return page.evaluate(() => {
    const buffer = window.terminal.buffer.active;
    const lines = [];
    for (let y = 0; y < window.terminal.rows; ++y) {
      lines.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    }
    return lines;
  });
}

// Waits until the screen shows `text` somewhere (checked after each write is parsed).
export async function waitForScreen(page, text, timeout = 60000) {
  await page.waitForFunction(
    (want) => {
      const t = window.terminal;
      if (!t) return false;
      const buffer = t.buffer.active;
      for (let y = 0; y < t.rows; ++y) {
        if (buffer.getLine(buffer.viewportY + y).translateToString(true).includes(want)) return true;
      }
      return false;
    },
    { timeout, polling: 'raf' },
    text,
  );
}

// The phone viewports the pages are checked at: portrait and landscape.
export const phoneViewports = [
  { name: 'portrait', width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
  { name: 'landscape', width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
];

// The page's terminal as laid out: the window's size, how wide the document is (wider than the
// window: it scrolls sideways), the font size, the box of the shown screen (#screen), the box
// of the text on row `row`, and the box of the touch pad (null where there is none). Boxes are
// { left, top, right, bottom } in CSS pixels.
export async function terminalLayout(page, row) {
  return page.evaluate(async (y) => {
    const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
    const t = window.terminal;
    // The screen drawn as the buffer holds it: a render of every row, waited for (the renderer
    // draws at the display's next frame, after the buffer has changed).
    await new Promise((done) => {
      const rendered = t.onRender(() => {
        rendered.dispose();
        done();
      });
      t.refresh(0, t.rows - 1);
    });
    const rows = document.querySelector('.xterm-rows');
    let text;
    if (rows) {
      // The DOM renderer: the row's text as laid out.
      const range = document.createRange();
      range.selectNodeContents(rows.children[y]);
      text = box(range.getBoundingClientRect());
    } else {
      // A canvas: the row's cells up to its last one that is not blank.
      const screen = t.element.querySelector('.xterm-screen').getBoundingClientRect();
      const width = screen.width / t.cols;
      const height = screen.height / t.rows;
      const line = t.buffer.active.getLine(t.buffer.active.viewportY + y);
      let end = 0;
      for (let x = 0; x < t.cols; ++x) {
        const cell = line.getCell(x);
        if (cell.getChars().trim() !== '') end = x + cell.getWidth();
      }
      text = { left: screen.left, top: screen.top + y * height, right: screen.left + end * width,
               bottom: screen.top + (y + 1) * height };
    }
    const pad = document.getElementById('pad');
    return {
      width: window.innerWidth,
      height: window.innerHeight,
      scrollWidth: document.scrollingElement.scrollWidth,
      fontSize: window.terminal.options.fontSize,
      screen: box(document.getElementById('screen').getBoundingClientRect()),
      text,
      pad: pad && pad.offsetWidth > 0 ? box(pad.getBoundingClientRect()) : null,
    };
  }, row);
}

// Whether box `inner` lies inside box `outer` (to within half a pixel).
export function boxInside(inner, outer) {
  return inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5 &&
    inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5;
}
