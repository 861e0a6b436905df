// The game's page in headless Chromium, opened from disk with the network shut.
//   JICHUAN_PAGES    folder of the built pages (jichuan.html, jichuan-test.html)
//   JICHUAN_NATIVE_DIR  the native build, whose game's first frame the page must match
//   JICHUAN_SCREENSHOT  where the screenshot of the page goes
//   JICHUAN_RENDERER  'webgl' (the default) or 'dom': the browser has WebGL, or has it turned off
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync }
  from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { boxInside, launchBrowser, openPage, phoneViewports, recordTerminalWrites, screenLines, shippedPages,
  terminalLayout, waitForScreen } from './browser.mjs';

const pages = process.env.JICHUAN_PAGES;
// The renderer the page's terminal must draw with in this run's browser (launchBrowser).
const renderer = process.env.JICHUAN_RENDERER || 'webgl';
const native = join(process.env.JICHUAN_NATIVE_DIR, 'game', 'jichuan');
const here = fileURLToPath(new URL('.', import.meta.url));
const statusPattern = /坐标:\((\d+),(\d+)\)/;

// The (column, row) of the status line on screen.
async function position(page) {
  const match = statusPattern.exec((await screenLines(page))[26] ?? '');
  assert.ok(match, 'no status line on screen');
  return { col: Number(match[1]), row: Number(match[2]) };
}

// The statuses of the frames written so far, from the recorded writes, in order.
async function frameStatuses(page) {
  const writes = await page.evaluate(() => window.terminalWrites);
  const decoder = new TextDecoder();
  // A write may hold several frames (steps made up at once).
  const all = new RegExp(statusPattern.source, 'g');
  return writes.flatMap((bytes) => [...decoder.decode(new Uint8Array(bytes)).matchAll(all)])
    .map((match) => `(${match[1]},${match[2]})`);
}

// The row of the game's last frame written (the screen may not show it yet: the terminal parses
// and draws what was written later, and steps made up after a busy spell come at once).
async function writtenRow(page) {
  return Number(/\(\d+,(\d+)\)/.exec((await frameStatuses(page)).at(-1))[1]);
}

// Waits until the status line satisfies `test(col, row)`.
async function waitForPosition(page, test, timeout = 60000) {
  await page.waitForFunction(
    (source) => {
      const line = window.terminal.buffer.active.getLine(26).translateToString(true);
      const match = /坐标:\((\d+),(\d+)\)/.exec(line);
      return match && new Function('col', 'row', `return ${source};`)(Number(match[1]), Number(match[2]));
    },
    { timeout, polling: 'raf' },
    test,
  );
}

// Counts the game's looks at the keys in window.keyLooks (installed before the page's scripts run).
async function countKeyLooks(page) {
  await page.evaluateOnNewDocument(() => {
    window.keyLooks = 0;
    let create;
    Object.defineProperty(window, 'createJichuan', {
      configurable: true,
      // The page gives the module its console by the time the module is ready.
      get: () => (options) => create(options).then((module) => {
        const io = options.gongjvTerminal;
        const keyHeld = io.keyHeld;
        io.keyHeld = (vk) => {
          window.keyLooks += 1;
          return keyHeld(vk);
        };
        return module;
      }),
      set: (value) => { create = value; },
    });
  });
}

// The horizontal centre of a box.
const centre = (box) => (box.left + box.right) / 2;

describe(`jichuan.html (${renderer} renderer)`, () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  it('shows the terminal build\'s first frame, byte for byte, without the network', async () => {
    const { page, blocked, errors, consoleErrors } = await openPage(browser, join(pages, 'jichuan.html'),
      { before: recordTerminalWrites });
    await waitForScreen(page, '坐标:(1,1)');
    // Opened from disk, the page asks for no manifest and no service worker.
    assert.equal(await page.evaluate(() => document.querySelector('link[rel=manifest]')), null);
    assert.equal(await page.evaluate(() => navigator.serviceWorker?.controller ?? null), null);
    // The DOM renderer draws the first frame; WebGL, where there is some, comes after it.
    await page.waitForFunction((want) => window.terminalRenderer === want, { timeout: 60000 }, renderer);
    const expected = execFileSync('python3', [join(here, 'native_first_frame.py'), native]);
    const writes = await page.evaluate(() => window.terminalWrites);
    // The frame as native_first_frame.py takes it from the terminal build's output: from the
    // cursor-home before the status line to the status line's end.
    const write = writes.map((bytes) => Buffer.from(bytes)).find((bytes) => bytes.includes('坐标:'));
    assert.ok(write, 'no frame written');
    const status = write.indexOf('坐标:(1,1)  ');
    assert.ok(status >= 0, 'no first status line');
    const frame = write.subarray(write.lastIndexOf('\x1b[1;1H', status), status + Buffer.byteLength('坐标:(1,1)  '));
    assert.equal(frame.length, expected.length);
    assert.ok(frame.equals(expected), 'the page\'s first frame differs from the terminal build\'s');
    const lines = await screenLines(page);
    assert.equal(lines[0], '+'.repeat(52));
    assert.equal(lines[2].slice(0, 3), '+#y');
    assert.equal(await page.evaluate(() => [window.terminal.cols, window.terminal.rows].join('x')), '80x27');
    if (process.env.JICHUAN_SCREENSHOT) {
      writeFileSync(process.env.JICHUAN_SCREENSHOT, await page.screenshot({ type: 'png' }));
    }
    assert.deepEqual(blocked, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });

  it('opens its terminal at the font size it keeps, on a desktop and a phone, portrait and landscape, and refits it to a resized window as a page opened at that size', async () => {
    // The font size as the terminal opens (window.terminal is set just after), and every later
    // change of it: a terminal opened at another size measures and lays out its screen twice.
    const watchFontSize = (page) => page.evaluateOnNewDocument(() => {
      window.fontSizes = [];
      let terminal;
      Object.defineProperty(window, 'terminal', {
        configurable: true,
        get: () => terminal,
        set: (value) => {
          terminal = value;
          window.fontSizes.push(value.options.fontSize);
          value.onRender(() => {
            if (window.fontSizes.at(-1) !== value.options.fontSize) window.fontSizes.push(value.options.fontSize);
          });
        },
      });
    });
    const fitted = [];  // each viewport's font size and screen as opened at that size
    for (const viewport of [{ name: 'desktop', width: 1280, height: 800 }, ...phoneViewports]) {
      const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'), {
        before: async (p) => {
          await p.setViewport(viewport);
          await watchFontSize(p);
        },
      });
      await waitForScreen(page, '坐标:(1,1)');
      const layout = await terminalLayout(page, 26);
      const sizes = await page.evaluate(() => window.fontSizes);
      assert.deepEqual(sizes, [layout.fontSize], `${viewport.name}: opened at ${sizes[0]} px, then ${sizes.slice(1)}`);
      assert.ok(boxInside(layout.text, layout.screen), `${viewport.name}: the status line is cut off`);
      fitted.push({ viewport, fontSize: layout.fontSize, screen: layout.screen });
      assert.deepEqual(errors, []);
      await page.close();
    }
    // One page through the same sizes, and back to the first.
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'),
      { before: (p) => p.setViewport(fitted[0].viewport) });
    await waitForScreen(page, '坐标:(1,1)');
    for (const { viewport, fontSize, screen } of [...fitted.slice(1), fitted[0]]) {
      await page.setViewport(viewport);
      await page.waitForFunction((want) => window.terminal.options.fontSize === want, { timeout: 60000 }, fontSize)
        .catch(async () => assert.fail(`${viewport.name}: resized to ${await page.evaluate(() => window.terminal.options.fontSize)} px, opened at ${fontSize} px`));
      assert.deepEqual((await terminalLayout(page, 26)).screen, screen, `${viewport.name}: laid out otherwise`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('hands the game\'s output to the terminal a write at a time, none of a frame byte by byte', async () => {
    // The bytes that reach the page one call each (Module.stdout), counted.
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'), {
      before: async (p) => {
        await recordTerminalWrites(p);
        await p.evaluateOnNewDocument(() => {
          window.bytesOneByOne = 0;
          let create;
          Object.defineProperty(window, 'createJichuan', {
            configurable: true,
            get: () => (options) => create({ ...options, stdout: (byte) => {
              window.bytesOneByOne += 1;
              options.stdout(byte);
            } }),
            set: (value) => { create = value; },
          });
        });
      },
    });
    await waitForScreen(page, '坐标:(1,1)');
    await page.keyboard.press('KeyS');
    await waitForScreen(page, '坐标:(1,2)');
    const { oneByOne, frames } = await page.evaluate(() => ({
      oneByOne: window.bytesOneByOne,
      frames: window.terminalWrites.filter((bytes) => bytes.length > 1000).length,
    }));
    assert.ok(frames >= 2, `${frames} frames written`);
    assert.equal(oneByOne, 0, `${oneByOne} bytes came one call each`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('walks one cell for a tap, on while a key is held, and stops on a release and on a blur despite auto-repeat', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'),
      { before: recordTerminalWrites });
    await waitForScreen(page, '坐标:(1,1)');
    // Tap: pressed and released at once, between two looks of the loop at the keys.
    await page.keyboard.press('KeyS');
    await waitForPosition(page, 'row !== 1');
    assert.deepEqual(await position(page), { col: 1, row: 2 });
    const afterTap = (await frameStatuses(page)).length;

    // Hold: a held key walks down the open column, cell after cell, until it is released. The
    // test holds until eight cells are walked (a state, not a time: a loaded machine draws
    // slowly), which leaves room for the walk back below; how far half a second walks is measured
    // by bench/web_bench.mjs.
    await page.keyboard.down('KeyS');
    await waitForPosition(page, 'row >= 10').catch(async () => {
      assert.fail(`a held key walked from row 2 to row ${(await position(page)).row} only`);
    });
    await page.keyboard.up('KeyS');
    const statuses = await frameStatuses(page);
    assert.deepEqual(statuses.slice(0, afterTap), ['(1,1)', '(1,2)'],
      'the tap moved more than one cell');
    // Every frame of the hold is one step on from the one before.
    statuses.forEach((status, i) => assert.equal(status, `(1,${i + 1})`));
    const held = await position(page);

    // Blur: a key held when the page loses the focus counts as released. (W walks back up the
    // column the hold came down, so there is room to walk on.)
    await page.keyboard.down('KeyW');
    await waitForPosition(page, `row < ${held.row}`);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
    const atBlur = { row: await writtenRow(page) };
    // Still held down, as long again, and auto-repeating as a held key does: repeated keydowns
    // are no new press.
    for (let i = 0; i < 10; ++i) {
      await page.keyboard.down('KeyW');  // sent with the repeat flag, the key being down
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const later = await position(page);
    assert.ok(atBlur.row - later.row <= 1, `walked on after the blur: ${atBlur.row} -> ${later.row}`);
    assert.ok(later.row > 1, 'the walk reached the wall: the blur was not tested');
    await page.keyboard.up('KeyW');
    // Pressed again, a key walks again.
    await page.keyboard.down('KeyS');
    await waitForPosition(page, `row > ${later.row}`);
    await page.keyboard.up('KeyS');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the whole frame on a phone, portrait and landscape, readable, the pad low within a thumb\'s reach, nothing to scroll sideways', async () => {
    for (const viewport of phoneViewports) {
      const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'),
        { before: (p) => p.setViewport(viewport) });
      await waitForScreen(page, '坐标:(1,1)');
      const top = await terminalLayout(page, 0);  // the frame's top row: all its 52 columns
      const status = await terminalLayout(page, 26);
      const window = { left: 0, top: 0, right: top.width, bottom: top.height };
      const where = `${viewport.name}: ${JSON.stringify(status)}, top row ${JSON.stringify(top.text)}`;
      assert.ok(boxInside(top.screen, window), `the terminal is cut off (${where})`);
      assert.ok(boxInside(top.text, top.screen), `the frame's top row is cut off (${where})`);
      assert.ok(boxInside(status.text, status.screen), `the status line is cut off (${where})`);
      assert.ok(top.fontSize >= 9, `the font is ${top.fontSize} px (${where})`);
      assert.ok(top.scrollWidth <= top.width, `the page scrolls sideways (${where})`);
      assert.ok(top.pad && boxInside(top.pad, window), `the pad is not on screen (${where})`);
      assert.ok(top.pad.top >= top.height * 0.4, `the pad is out of a thumb's reach (${where})`);
      assert.ok(top.pad.top >= top.screen.bottom || top.pad.left >= top.screen.right,
        `the pad covers the frame (${where})`);
      if (viewport.name === 'portrait' && process.env.JICHUAN_PHONE_SCREENSHOT) {
        writeFileSync(process.env.JICHUAN_PHONE_SCREENSHOT, await page.screenshot({ type: 'png' }));
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it('reaches the win screen, laid out over the centred frame, and plays again with no key left from the last game (test build starting beside the goal)', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan-test.html'),
      { before: async (p) => { await recordTerminalWrites(p); await countKeyLooks(p); } });
    await waitForScreen(page, '坐标:(');
    const start = await position(page);
    // On a desktop the frame stands in the middle of the window.
    const frame = await terminalLayout(page, 0);
    assert.ok(Math.abs(centre(frame.text) - frame.width / 2) <= frame.width * 0.02,
      `the frame is not centred: ${JSON.stringify(frame.text)} in a window ${frame.width} wide`);
    const vk = await page.evaluate(() => window.jichuanModule._jichuan_test_goal_key());
    assert.ok([0x57, 0x41, 0x53, 0x44].includes(vk), `no step onto the goal (key ${vk})`);
    const code = `Key${String.fromCharCode(vk)}`;
    assert.equal(await page.$eval('#again', (button) => button.hidden), true);
    await page.keyboard.down(code);
    await waitForScreen(page, '你赢了');
    await page.keyboard.up(code);
    const lines = await screenLines(page);
    assert.equal(lines[0], '你赢了');
    assert.ok(lines.slice(1).every((line) => line === ''), 'the screen was not cleared for the win');
    await page.waitForSelector('#again:not([hidden])');
    // The win's message and the button in the middle of the frame, one above the other.
    const won = await page.evaluate(() => [document.querySelector('#won p'), document.getElementById('again')]
      .map((e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }));
    for (const box of won) {
      assert.ok(boxInside(box, frame.screen), `the win is not over the frame: ${JSON.stringify(box)}`);
      assert.ok(Math.abs(centre(box) - centre(frame.screen)) <= 2, `the win is not centred: ${JSON.stringify(box)}`);
    }
    assert.ok(won[0].bottom <= won[1].top, 'the message is not above the button');

    // Keys tapped while the win shows (with the button focused, and not) are no press in the
    // next game, nor is a key still held when it starts.
    for (const code of ['KeyW', 'KeyA', 'KeyS', 'KeyD']) await page.keyboard.press(code);
    await page.evaluate(() => document.activeElement.blur());
    for (const code of ['KeyW', 'KeyA', 'KeyS', 'KeyD']) await page.keyboard.press(code);
    await page.keyboard.down('KeyW');
    const framesBefore = (await frameStatuses(page)).length;
    await page.click('#again');
    await waitForScreen(page, '坐标:(');
    assert.equal((await screenLines(page))[0], '+'.repeat(52));
    const looks = await page.evaluate(() => window.keyLooks);
    await page.waitForFunction((n) => window.keyLooks >= n, { timeout: 60000 }, looks + 40);
    assert.deepEqual(await position(page), start, 'the new game moved at its start');
    const statuses = (await frameStatuses(page)).slice(framesBefore);
    assert.ok(statuses.length > 0 && statuses.every((s) => s === `(${start.col},${start.row})`),
      `the new game's frames: ${statuses.join(' ')}`);
    await page.keyboard.up('KeyW');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('draws its first frame with the DOM renderer and takes up WebGL after it, nothing moving on screen', { skip: renderer !== 'webgl' }, async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'));
    await waitForScreen(page, '坐标:(1,1)');
    assert.equal(await page.evaluate(() => window.terminalRenderer), 'dom');
    // Rows whose every shown cell holds a character (the DOM renderer's box of a row's text takes
    // in its trailing blanks; a canvas's, as terminalLayout reads it, ends at its last character).
    const rows = [0, 1, 2, 25];
    const before = [];
    for (const row of rows) before.push(await terminalLayout(page, row));
    await page.waitForFunction(() => window.terminalRenderer === 'webgl', { timeout: 60000 });
    await page.waitForFunction(() => document.querySelector('#screen canvas') !== null, { timeout: 60000 });
    for (const [i, row] of rows.entries()) {
      const after = await terminalLayout(page, row);
      for (const box of ['screen', 'text']) {
        for (const side of ['left', 'top', 'right', 'bottom']) {
          assert.ok(Math.abs(after[box][side] - before[i][box][side]) <= 1,
            `row ${row}: the ${box}'s ${side} moved from ${before[i][box][side]} to ${after[box][side]}`);
        }
      }
      assert.equal(after.fontSize, before[i].fontSize);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('walks at once for a key held from the first frame, no renderer starting in its way', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'),
      { before: recordTerminalWrites });
    await waitForScreen(page, '坐标:(1,1)');
    await page.keyboard.down('KeyS');
    await waitForPosition(page, 'row >= 8');
    // The renderer the page drew its first frame with drew the whole walk: WebGL's start, a long
    // task, waits for the page to be idle with no key held.
    assert.equal(await page.evaluate(() => window.terminalRenderer), 'dom');
    await page.keyboard.up('KeyS');
    const statuses = await frameStatuses(page);
    statuses.forEach((status, i) => assert.equal(status, `(1,${i + 1})`));
    await page.waitForFunction((want) => window.terminalRenderer === want, { timeout: 60000 }, renderer);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The page's main thread kept busy for 300 ms (six steps' time: a late first frame, a long
  // task), S pressed at its start or at its end, and let go once the game has looked at the keys
  // after it: what S walks is what the game made up when the page was free.
  for (const { pressed, steps } of [
    { pressed: 'at the start', steps: (n) => n >= 4 },  // the time held, made up
    { pressed: 'at the end', steps: (n) => n <= 2 },    // none of the time before the press
  ]) {
    it(`makes up the steps of a key held while the page was busy, from its press on (pressed ${pressed})`, async () => {
      const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'), { before: countKeyLooks });
      await waitForScreen(page, '坐标:(1,1)');
      await page.evaluate((atStart) => new Promise((done) => {
        const key = (type) => window.dispatchEvent(new KeyboardEvent(type, { code: 'KeyS' }));
        if (atStart) key('keydown');
        for (const end = performance.now() + 300; performance.now() < end;) {
          // busy, as a long task keeps the page
        }
        if (!atStart) key('keydown');
        const looks = window.keyLooks;
        const release = () => {
          if (window.keyLooks === looks) {
            setTimeout(release, 0);
            return;
          }
          key('keyup');
          done();
        };
        release();
      }), pressed === 'at the start');
      // Ten looks at the keys after the release: the walk has ended.
      const looks = await page.evaluate(() => window.keyLooks);
      await page.waitForFunction((n) => window.keyLooks >= n, { timeout: 60000 }, looks + 40);
      const { row } = await position(page);
      assert.ok(steps(row - 1), `S pressed ${pressed} of 300 ms busy walked ${row - 1} cells`);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('draws on with the DOM renderer once the WebGL context is lost, the same screen', { skip: renderer !== 'webgl' }, async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'));
    await waitForScreen(page, '坐标:(1,1)');
    await page.waitForFunction(() => window.terminalRenderer === 'webgl', { timeout: 60000 });
    const before = await screenLines(page);
    const lost = await page.evaluate(() => {
      for (const canvas of document.querySelectorAll('#screen canvas')) {
        const gl = canvas.getContext('webgl2');
        if (gl) {
          gl.getExtension('WEBGL_lose_context').loseContext();
          return true;
        }
      }
      return false;
    });
    assert.ok(lost, 'no WebGL canvas in the terminal');
    // The renderer waits a while for the context to come back before it gives up.
    await page.waitForFunction(() => window.terminalRenderer === 'dom', { timeout: 60000 });
    // The DOM renderer draws the screen as it was, and the game plays on in it.
    await page.waitForFunction(() => document.querySelector('.xterm-rows')?.children.length === 27,
      { timeout: 60000, polling: 'raf' });
    assert.deepEqual(await screenLines(page), before);
    await page.keyboard.press('KeyS');
    await waitForPosition(page, 'row === 2');
    await page.waitForFunction(() => document.querySelector('.xterm-rows').children[26].textContent.includes('坐标:(1,2)'),
      { timeout: 60000, polling: 'raf' });
    const shown = await page.evaluate(() => document.querySelector('.xterm-rows').children[0].textContent.trimEnd());
    assert.equal(shown, '+'.repeat(52));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('walks while a touch-pad button is held and stops when it is let go', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'), {
      before: async (p) => {
        await p.setViewport({ width: 1024, height: 600, hasTouch: true, isMobile: true });
        await recordTerminalWrites(p);
      },
    });
    await waitForScreen(page, '坐标:(1,1)');
    const box = await page.$eval('#pad .down', (button) => {
      const r = button.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, width: r.width };
    });
    assert.ok(box.width > 0, 'the touch pad is not shown on a touch screen');
    await page.touchscreen.touchStart(box.x, box.y);
    await waitForPosition(page, 'row >= 3');
    await page.touchscreen.touchEnd();
    const atRelease = { row: await writtenRow(page) };
    await new Promise((resolve) => setTimeout(resolve, 500));  // as long as a hold that walks
    const later = await position(page);
    assert.ok(later.row - atRelease.row <= 1, `walked on after the release: ${atRelease.row} -> ${later.row}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe(`jichuan.html on a phone's screen of 3 device pixels a CSS pixel (${renderer} renderer)`, () => {
  let browser;
  // The real factor: with WebGL an emulated one misleads (launchBrowser).
  before(async () => { browser = await launchBrowser({ scaleFactor: 3 }); });
  after(async () => { await browser?.close(); });

  it('draws the whole frame sharp, for the screen\'s device pixels, portrait and landscape', async () => {
    for (const viewport of phoneViewports) {
      const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'),
        { before: (p) => p.setViewport({ ...viewport, deviceScaleFactor: 0 }) });
      await waitForScreen(page, '坐标:(1,1)');
      await page.waitForFunction((want) => window.terminalRenderer === want, { timeout: 60000 }, renderer);
      assert.equal(await page.evaluate(() => window.devicePixelRatio), 3);
      const top = await terminalLayout(page, 0);
      const status = await terminalLayout(page, 26);
      const window = { left: 0, top: 0, right: top.width, bottom: top.height };
      const where = `${viewport.name}: ${JSON.stringify(status)}`;
      assert.ok(boxInside(top.screen, window), `the terminal is cut off (${where})`);
      assert.ok(boxInside(top.text, top.screen), `the frame's top row is cut off (${where})`);
      assert.ok(boxInside(status.text, status.screen), `the status line is cut off (${where})`);
      assert.ok(top.fontSize >= 9, `the font is ${top.fontSize} px (${where})`);
      if (renderer === 'webgl') {
        // The canvas holds a pixel for each of the screen's device pixels: nothing is scaled up.
        const canvas = await page.$eval('#screen canvas', (c) =>
          ({ width: c.width, height: c.height, css: c.getBoundingClientRect().width, cssHeight: c.getBoundingClientRect().height }));
        assert.ok(Math.abs(canvas.width - canvas.css * 3) <= 3, `${viewport.name}: ${JSON.stringify(canvas)}`);
        assert.ok(Math.abs(canvas.height - canvas.cssHeight * 3) <= 3, `${viewport.name}: ${JSON.stringify(canvas)}`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});

// A static web server of a folder (the pages' by default) on a port of its own, each file with
// its date as Last-Modified and no word on caching, as a plain static server sends them; stop()
// ends it and every connection it holds.
async function servePages(folder = pages) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png',
                  '.webmanifest': 'application/manifest+json' };
  const served = [];
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname).slice(1);
    served.push(name);
    if (!/^[\w.-]+$/.test(name)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    let modified;
    try {
      body = readFileSync(join(folder, name));
      modified = statSync(join(folder, name)).mtime.toUTCString();
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(name)] ?? 'application/octet-stream',
                              'Last-Modified': modified }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    served,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

describe('jichuan.html served from a web server', () => {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await servePages();
  });
  after(async () => {
    await server?.stop();
    await browser?.close();
  });

  it('is an installable app that plays on with the server gone, after one visit', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await page.goto(`${server.url}jichuan.html`, { waitUntil: 'load' });
    await waitForScreen(page, '坐标:(1,1)');
    // Its manifest and icons, and the service worker, ready once it has kept the pages.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const cdp = await page.createCDPSession();
    await page.waitForFunction(() => document.querySelector('link[rel=manifest]'));
    const manifest = await cdp.send('Page.getAppManifest');
    assert.equal(manifest.url, `${server.url}jichuan.webmanifest`);
    assert.deepEqual(manifest.errors, []);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    for (const file of ['icon-192.png', 'icon-512.png', ...shippedPages.filter((name) => name !== 'jichuan.html')]) {
      assert.ok(server.served.includes(file), `${file} was not fetched for use offline`);
    }

    // The server gone: the game still opens and plays, and so does the cipher.
    await server.stop();
    await assert.rejects(page.evaluate((url) => fetch(`${url}nothing-kept`), server.url));
    await page.reload({ waitUntil: 'load' });
    await waitForScreen(page, '坐标:(1,1)');
    await page.keyboard.press('KeyS');
    await waitForPosition(page, 'row === 2');
    await page.goto(`${server.url}jami.html`, { waitUntil: 'load' });
    await page.waitForFunction(() => /^kernels: /.test(document.getElementById('kernel-path').textContent));
    assert.equal(await page.evaluate(() => window.jami.decryptFromHex('057973CE33380D543AAC')), 'seed');
    assert.deepEqual(errors.filter((e) => !e.includes('nothing-kept')), []);
    await page.close();
  });
});

describe('jichuan.html updated on its web server', () => {
  let browser;
  let server;
  let folder;
  before(async () => {
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'jichuan-served-'));
  });
  after(async () => {
    await server?.stop();
    await browser?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // Gives the files of the served folder a date ten days old (as an unpacked zip's are): the
  // browser's HTTP cache then holds what it fetched as fresh for a day, without asking.
  const age = () => {
    const old = new Date(Date.now() - 10 * 86400e3);
    for (const name of readdirSync(folder)) utimesSync(join(folder, name), old, old);
  };

  it('shows a returning visitor a deployed update by the second reload, with a notice and no reload of its own', async () => {
    const worker = readFileSync(join(pages, 'service-worker.js'), 'utf8');
    const kept = JSON.parse(/const kFiles = (\[[^\]]*\]);/.exec(worker)[1]);
    for (const name of [...kept, 'service-worker.js']) copyFileSync(join(pages, name), join(folder, name));
    age();
    server = await servePages(folder);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${server.url}jichuan.html`, { waitUntil: 'load' });
    await waitForScreen(page, '坐标:(1,1)');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 60000 });
    const oldTitle = await page.title();
    assert.equal(await page.$('#update-ready'), null, 'a first visit is no update');
    await page.reload({ waitUntil: 'load' });  // the visitor comes back: the worker answers
    await waitForScreen(page, '坐标:(1,1)');

    // A new build deployed: a changed page and the worker made for it, dated as old.
    const newTitle = `${oldTitle} 2`;
    const html = readFileSync(join(folder, 'jichuan.html'), 'utf8').replace(/<title>[^<]*</, `<title>${newTitle}<`);
    writeFileSync(join(folder, 'jichuan.html'), html);
    execFileSync(process.execPath, [join(here, 'offline.mjs'), join(here, 'service_worker.js'),
      join(folder, 'service-worker.js'), ...kept.map((name) => join(folder, name))]);
    age();
    server.served.length = 0;

    // First reload: the old build still answers, the new worker installs and takes over; the
    // page, in the middle of a game, says an update is ready and plays on.
    await page.reload({ waitUntil: 'load' });
    await waitForScreen(page, '坐标:(1,1)');
    await page.evaluate(() => { window.sameDocument = true; });
    await page.keyboard.press('KeyS');
    await waitForPosition(page, 'row === 2');
    const notice = await page.waitForSelector('#update-ready', { timeout: 60000 });
    const text = await notice.evaluate((e) => e.textContent);
    assert.match(text, /[\u4e00-\u9fff]/);
    assert.match(text, /update is ready/);
    assert.ok(server.served.includes('jichuan.html'), `the new page was not fetched: ${server.served}`);
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page reloaded itself');
    assert.deepEqual(await position(page), { col: 1, row: 2 });

    // Second reload: the new build.
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.title(), newTitle);
    await waitForScreen(page, '坐标:(1,1)');
    assert.equal(await page.$('#update-ready'), null);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
