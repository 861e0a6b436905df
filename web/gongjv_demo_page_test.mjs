// The toolkit demo's page in headless Chromium, opened from disk with the network shut: the
// pointer reaches the demo through the terminal's mouse reports, keys through the page.
//   JICHUAN_PAGES    folder of the built pages (gongjv-demo.html)
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { boxInside, launchBrowser, openPage, phoneViewports, screenLines, terminalLayout,
  waitForScreen } from './browser.mjs';

const pages = process.env.JICHUAN_PAGES;

// Where `text` stands on the screen: its 0-based row and first cell (a wide character takes two
// cells), and the page coordinates of that cell's centre.
async function findOnScreen(page, text) {
  const found = await page.evaluate((want) => {
    const t = window.terminal;
    const buffer = t.buffer.active;
    for (let y = 0; y < t.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      // The line's text with the cell each character starts in.
      let chars = '';
      const cells = [];
      for (let x = 0; x < t.cols; ++x) {
        const cell = line.getCell(x);
        if (cell.getWidth() === 0) continue;
        const c = cell.getChars() || ' ';
        for (let i = 0; i < c.length; ++i) cells.push(x);
        chars += c;
      }
      const at = chars.indexOf(want);
      if (at >= 0) {
        const box = t.element.querySelector('.xterm-screen').getBoundingClientRect();
        const cellWidth = box.width / t.cols;
        const cellHeight = box.height / t.rows;
        const col = cells[at];
        return { row: y, col, x: box.left + (col + 0.5) * cellWidth, y: box.top + (y + 0.5) * cellHeight };
      }
    }
    return null;
  }, text);
  assert.ok(found, `"${text}" is not on screen`);
  return found;
}

// The background colour of a cell (-1 for the default background).
async function background(page, row, col) {
  return page.evaluate((y, x) => {
    const cell = window.terminal.buffer.active.getLine(y).getCell(x);
    return cell.isBgDefault() ? -1 : cell.getBgColor();
  }, row, col);
}

describe('gongjv-demo.html', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  it('draws the demo, lights the label under the pointer, reports a click and saves a note, then quits on q', async () => {
    const { page, blocked, errors } = await openPage(browser, join(pages, 'gongjv-demo.html'));
    await waitForScreen(page, 'gongjv 工具箱演示');
    await waitForScreen(page, 'Quit 退出');
    const lines = await screenLines(page);
    for (const text of ['djde 2', 'pzde 5', 'Hello 你好', 'at column 4: [Colour] (bracketed)',
                        'centred: [Save note 保存笔记]', 'Esc / q: 退出']) {
      assert.ok(lines.some((line) => line.includes(text)), `"${text}" is not on screen`);
    }

    // The pointer over a label: its cell is reported, and the label is drawn on its colour.
    const hello = await findOnScreen(page, 'Hello 你好');
    const unlit = await background(page, hello.row, hello.col);
    await page.mouse.move(hello.x, hello.y);
    await waitForScreen(page, `pointer: ${hello.row + 1},${hello.col + 1}  window: 27x80`);
    await page.waitForFunction((y, x, was) => {
      const cell = window.terminal.buffer.active.getLine(y).getCell(x);
      return (cell.isBgDefault() ? -1 : cell.getBgColor()) !== was;
    }, { timeout: 60000, polling: 'raf' }, hello.row, hello.col, unlit);
    // Moved off, it is drawn as before.
    const quit = await findOnScreen(page, 'Quit 退出');
    await page.mouse.move(quit.x, quit.y + 4 * (quit.y - hello.y) / (quit.row - hello.row));
    await waitForScreen(page, `pointer: ${quit.row + 5},`);
    assert.equal(await background(page, hello.row, hello.col), unlit);

    // A click on "Save note": reported, and the note written (in the page's memory).
    const save = await findOnScreen(page, 'Save note');
    await page.mouse.move(save.x, save.y);
    await page.mouse.down();
    await waitForScreen(page, 'clicked: Save note 保存笔记');
    await page.mouse.up();
    await waitForScreen(page, 'saved: gongjv-demo-notes/note.txt');
    assert.equal(await page.evaluate(() => window.demoModule.FS.readFile('gongjv-demo-notes/note.txt',
      { encoding: 'utf8' })), 'A note saved by gongjv-demo.\n');
    // A quick click (press and release in the same instant, as a touchpad's tap): a second note.
    await page.mouse.click(save.x, save.y);
    await page.waitForFunction(() => window.demoModule.FS.readFile('gongjv-demo-notes/note.txt',
      { encoding: 'utf8' }) === 'A note saved by gongjv-demo.\n'.repeat(2), { timeout: 60000 });

    // q ends the demo: the screen is cleared, mouse reporting is off again, and the page offers
    // to run it again.
    assert.equal(await page.$eval('#again', (button) => button.hidden), true);
    await page.keyboard.press('KeyQ');
    await page.waitForFunction(() => window.demoExitStatus !== undefined, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.demoExitStatus), 0);
    assert.ok((await screenLines(page)).every((line) => line === ''), 'the screen was not cleared');
    assert.equal(await page.evaluate(() => window.terminal.modes.mouseTrackingMode), 'none');
    assert.equal(await page.$eval('#again', (button) => button.hidden), false);
    assert.deepEqual(blocked, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the whole demo on a phone, portrait and landscape, readable, nothing to scroll sideways', async () => {
    for (const viewport of phoneViewports) {
      const { page, errors } = await openPage(browser, join(pages, 'gongjv-demo.html'),
        { before: (p) => p.setViewport(viewport) });
      await waitForScreen(page, 'Quit 退出');
      const lines = await screenLines(page);
      for (let row = 0; row < lines.length; ++row) {
        if (lines[row] === '') continue;
        const layout = await terminalLayout(page, row);
        const where = `${viewport.name}, row ${row}: ${JSON.stringify(layout)}`;
        assert.ok(boxInside(layout.screen, { left: 0, top: 0, right: layout.width, bottom: layout.height }),
          `the terminal is cut off (${where})`);
        assert.ok(boxInside(layout.text, layout.screen), `the row is cut off (${where})`);
        assert.ok(layout.fontSize >= 9, `the font is ${layout.fontSize} px (${where})`);
        assert.ok(layout.scrollWidth <= layout.width, `the page scrolls sideways (${where})`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it('leaves the keys to the page once the demo ended: Tab reaches "run again", Enter and Space press it', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'gongjv-demo.html'));
    for (const key of ['Enter', 'Space']) {
      await waitForScreen(page, 'Quit 退出');
      await page.keyboard.press('KeyQ');
      await page.waitForFunction(() => window.demoExitStatus === 0, { timeout: 60000 });
      // From the top of the page, Tab moves on to the button.
      await page.evaluate(() => document.activeElement?.blur());
      for (let tabs = 0; tabs < 5 && await page.evaluate(() => document.activeElement?.id !== 'again'); ++tabs) {
        await page.keyboard.press('Tab');
      }
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'again', 'Tab does not reach the button');
      await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.keyboard.press(key)]);
    }
    await waitForScreen(page, 'Quit 退出');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('ends on a tap on Quit on a touch screen, and runs again from the button', async () => {
    const { page, errors } = await openPage(browser, join(pages, 'gongjv-demo.html'), {
      before: (p) => p.setViewport({ width: 1024, height: 600, hasTouch: true, isMobile: true }),
    });
    await waitForScreen(page, 'Quit 退出');
    const quit = await findOnScreen(page, 'Quit 退出');
    await page.touchscreen.tap(quit.x, quit.y);
    await page.waitForFunction(() => window.demoExitStatus === 0, { timeout: 60000 });
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await waitForScreen(page, 'Quit 退出');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
