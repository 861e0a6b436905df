// The game's page in headless Chromium, opened from disk with the network shut.
//   JICHUAN_PAGES    folder of the built pages (jichuan.html, jichuan-test.html)
//   JICHUAN_NATIVE_DIR  the native build, whose game's first frame the page must match
//   JICHUAN_SCREENSHOT  where the screenshot of the page goes
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, recordTerminalWrites, screenLines, waitForScreen } from './browser.mjs';

const pages = process.env.JICHUAN_PAGES;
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
  return writes.map((bytes) => statusPattern.exec(decoder.decode(new Uint8Array(bytes))))
    .filter((match) => match).map((match) => `(${match[1]},${match[2]})`);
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

describe('jichuan.html', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  it('shows the terminal build\'s first frame, byte for byte, without the network', async () => {
    const { page, blocked, errors } = await openPage(browser, join(pages, 'jichuan.html'),
      { before: recordTerminalWrites });
    await waitForScreen(page, '坐标:(1,1)');
    const expected = execFileSync('python3', [join(here, 'native_first_frame.py'), native]);
    const writes = await page.evaluate(() => window.terminalWrites);
    const frame = writes.map((bytes) => Buffer.from(bytes)).find((bytes) => bytes.includes('坐标:'));
    assert.ok(frame, 'no frame written');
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
    // test holds until four cells are walked (a state, not a time: a loaded machine draws
    // slowly); how far half a second walks is measured by bench/web_bench.mjs.
    await page.keyboard.down('KeyS');
    await waitForPosition(page, 'row >= 6').catch(async () => {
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
    const atBlur = await position(page);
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

  it('reaches the win screen and offers to play again (test build starting beside the goal)', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan-test.html'));
    await waitForScreen(page, '坐标:(');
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
    await page.click('#again');
    await waitForScreen(page, '坐标:(');
    assert.equal((await screenLines(page))[0], '+'.repeat(52));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('walks while a touch-pad button is held and stops when it is let go', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'jichuan.html'), {
      before: (p) => p.setViewport({ width: 1024, height: 600, hasTouch: true, isMobile: true }),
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
    const atRelease = await position(page);
    await new Promise((resolve) => setTimeout(resolve, 500));  // as long as a hold that walks
    const later = await position(page);
    assert.ok(later.row - atRelease.row <= 1, `walked on after the release: ${atRelease.row} -> ${later.row}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
