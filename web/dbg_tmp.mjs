import { launchBrowser, openPage, screenLines, waitForScreen } from '/work/main/web/browser.mjs';
const browser = await launchBrowser();
const { page } = await openPage(browser, '/work/main/build/wasm/pages/gongjv-demo.html', { before: (p) => p.evaluateOnNewDocument(() => {
  window.inputLog = [];
  const orig = window.createGongjvDemo;
  Object.defineProperty(window, 'createGongjvDemo', { configurable: true, set(v) { this._c = v; }, get() { return (opts) => { const io = opts.gongjvTerminal; const take = io.takeInput; io.takeInput = (m) => { const b = take(m); if (b.length) window.inputLog.push([Math.round(performance.now()), new TextDecoder().decode(b)]); return b; }; return this._c(opts); }; } });
}) });
await waitForScreen(page, 'Quit 退出');
const pos = await page.evaluate(() => { const t = window.terminal; const box = t.element.querySelector('.xterm-screen').getBoundingClientRect(); return { x: box.left + (31.5) * box.width / 80, y: box.top + 11.5 * box.height / 27 }; });
await page.mouse.move(pos.x, pos.y);
await page.mouse.down();
await waitForScreen(page, 'clicked: Save note');
await page.mouse.up();
await waitForScreen(page, 'saved:');
await page.mouse.click(pos.x, pos.y);
try {
  await page.waitForFunction(() => window.demoModule.FS.readFile('gongjv-demo-notes/note.txt', { encoding: 'utf8' }).split('\n').length === 3, { timeout: 10000 });
  console.log('ok');
} catch (e) {
  console.log('FAILED');
  console.log((await screenLines(page)).slice(10, 19).join('\n'));
  console.log(JSON.stringify(await page.evaluate(() => window.inputLog)));
}
await browser.close();
