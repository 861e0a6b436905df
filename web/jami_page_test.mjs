// The cipher's page in headless Chromium, opened from disk with the network shut: the text
// operations and whole files against the jami tool of the native build.
//   JICHUAN_PAGES       folder of the built pages (jami.html)
//   JICHUAN_NATIVE_DIR  the native build, whose jami tool the page must agree with
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage } from './browser.mjs';

const tool = join(process.env.JICHUAN_NATIVE_DIR, 'cli', 'jami');
const env = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };

// Runs the jami tool; its exit status, output and error text.
function jami(args, input) {
  const r = spawnSync(tool, args, { input, env });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

describe('jami.html', () => {
  let browser;
  let page;
  let errors;
  let blocked;
  let work;
  const downloads = [];  // names of downloads begun, in order
  const finished = new Map();  // name -> resolve of a download's completion

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'jami-page-'));
    browser = await launchBrowser();
    ({ page, errors, blocked } = await openPage(browser, join(process.env.JICHUAN_PAGES, 'jami.html')));
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior',
      { behavior: 'allowAndName', downloadPath: join(work, 'downloads'), eventsEnabled: true });
    const guids = new Map();
    cdp.on('Browser.downloadWillBegin', (e) => {
      downloads.push(e.suggestedFilename);
      guids.set(e.guid, e.suggestedFilename);
    });
    cdp.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') finished.get(guids.get(e.guid))?.(join(work, 'downloads', e.guid));
    });
  });
  after(async () => {
    await browser?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  // Drops a file on the page's drop zone (as from the desktop), clicks a button and answers the
  // downloaded bytes, or the page's message when nothing came.
  async function dropAndRun(path, button, downloadName) {
    const box = await page.$eval('#drop', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    const cdp = await page.createCDPSession();
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await cdp.send('Input.dispatchDragEvent', { type, ...box, data });
    }
    await cdp.detach();
    await page.waitForFunction((name) => document.getElementById('chosen').textContent.startsWith(name),
      {}, path.split('/').pop());
    const done = downloadName === undefined ? null
      : new Promise((resolve) => finished.set(downloadName, resolve));
    await page.click(button);
    await page.waitForFunction(() => document.getElementById('file-message').textContent !== '',
      { timeout: 60000 });
    const message = await page.$eval('#file-message', (e) => e.textContent);
    if (!done) return { message };
    return { message, bytes: readFileSync(await done) };
  }

  it('gives the tool\'s hex armour for texts, and reads it back', async () => {
    assert.equal(await page.evaluate(() => window.jami.encryptToHex('seed')), '057973CE33380D543AAC');
    for (const text of ['seed', '霁川群屿 jami', 'a', 'x'.repeat(100000)]) {
      const hex = await page.evaluate((t) => window.jami.encryptToHex(t), text);
      assert.equal(hex, jami(['armor'], text).stdout.toString().trim(), `armour of ${text.slice(0, 20)}`);
      assert.equal(await page.evaluate((h) => window.jami.decryptFromHex(h), hex), text);
    }
    // Damaged armour, odd length, not hex: nothing to read.
    for (const hex of ['057973CE33380D543AAD', '057973CE33380D543AA', 'zz']) {
      assert.equal(await page.evaluate((h) => window.jami.decryptFromHex(h), hex), '', hex);
    }
  });

  it('encrypts a dropped 5 MiB file exactly as the tool does, and decrypts it back', async () => {
    const plain = join(work, 'random.bin');
    writeFileSync(plain, randomBytes(5 << 20));
    const native = join(work, 'native.jami');
    assert.equal(jami(['encrypt', plain, native]).status, 0);

    const encrypted = await dropAndRun(plain, '#encrypt-file', 'random.bin.jami');
    assert.ok(encrypted.bytes.equals(readFileSync(native)), 'the page\'s envelope differs from the tool\'s');
    assert.equal(await page.$eval('#progress', (e) => e.value), 1);

    const envelope = join(work, 'random.bin.jami');
    writeFileSync(envelope, encrypted.bytes);
    const decrypted = await dropAndRun(envelope, '#decrypt-file', 'random.bin');
    assert.ok(decrypted.bytes.equals(readFileSync(plain)), 'the text did not come back');
  });

  it('refuses a damaged, truncated or empty input with the tool\'s message and downloads nothing', async () => {
    const good = Buffer.from(jami(['armor'], 'a text to damage').stdout.toString().trim(), 'hex');
    const flipped = Buffer.from(good);
    flipped[8] ^= 0x40;
    const cases = { 'flipped.jami': flipped, 'truncated.jami': good.subarray(0, good.length - 1),
      'empty.jami': Buffer.alloc(0), 'short.jami': good.subarray(0, 6) };
    for (const [name, bytes] of Object.entries(cases)) {
      const path = join(work, name);
      writeFileSync(path, bytes);
      const native = jami(['decrypt', path, join(work, `${name}.out`)]);
      assert.equal(native.status, 1, name);
      const before = downloads.length;
      const { message } = await dropAndRun(path, '#decrypt-file');
      assert.equal(message, native.stderr.trim(), name);
      assert.equal(downloads.length, before, `${name}: something was downloaded`);
    }
    assert.deepEqual(readdirSync(join(work, 'downloads')).length, 2);
  });

  after(() => {
    assert.deepEqual(errors, []);
    assert.deepEqual(blocked, []);
  });
});
