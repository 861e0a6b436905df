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
import { launchBrowser, loadSimdProbe, openPage } from './browser.mjs';

const tool = join(process.env.JICHUAN_NATIVE_DIR, 'cli', 'jami');
const env = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };

// Runs the jami tool; its exit status, output and error text.
function jami(args, input) {
  const r = spawnSync(tool, args, { input, env });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// Makes the page's WebAssembly refuse the SIMD probe before the page's scripts run, as a
// browser without WebAssembly SIMD does.
async function withoutSimd(page) {
  await page.evaluateOnNewDocument((probe) => {
    const validate = WebAssembly.validate.bind(WebAssembly);
    WebAssembly.validate = (bytes) => {
      const b = new Uint8Array(bytes);
      const isProbe = b.length === probe.length && b.every((x, i) => x === probe[i]);
      return isProbe ? false : validate(bytes);
    };
  }, Array.from(loadSimdProbe().kSimdProbe));
}

// Opens jami.html in a browser of its own, downloads going to a folder in `work`; close() ends
// it. `before` runs on the page before it loads.
async function openJamiPage(work, { before } = {}) {
  const browser = await launchBrowser();
  const { page, errors, blocked } = await openPage(browser, join(process.env.JICHUAN_PAGES, 'jami.html'),
    { before });
  const downloadDir = join(work, 'downloads');
  const downloads = [];  // names of downloads begun, in order
  const finished = new Map();  // name -> resolve of a download's completion
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allowAndName', downloadPath: downloadDir, eventsEnabled: true });
  const guids = new Map();
  cdp.on('Browser.downloadWillBegin', (e) => {
    downloads.push(e.suggestedFilename);
    guids.set(e.guid, e.suggestedFilename);
  });
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed') finished.get(guids.get(e.guid))?.(join(downloadDir, e.guid));
  });

  // Drops a file on the page's drop zone (as from the desktop), clicks a button and answers the
  // downloaded bytes, or the page's message when nothing came.
  async function dropAndRun(path, button, downloadName) {
    const box = await page.$eval('#drop', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    const session = await page.createCDPSession();
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, ...box, data });
    }
    await session.detach();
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

  // A file encrypted by the page as the tool does, and decrypted back to it.
  async function roundTrip(plain) {
    const name = plain.split('/').pop();
    const native = `${plain}.native`;
    assert.equal(jami(['encrypt', plain, native]).status, 0);
    const encrypted = await dropAndRun(plain, '#encrypt-file', `${name}.jami`);
    assert.ok(encrypted.bytes.equals(readFileSync(native)), 'the page\'s envelope differs from the tool\'s');
    assert.equal(await page.$eval('#progress', (e) => e.value), 1);

    const envelope = join(work, `${name}.jami`);
    writeFileSync(envelope, encrypted.bytes);
    const decrypted = await dropAndRun(envelope, '#decrypt-file', name);
    assert.ok(decrypted.bytes.equals(readFileSync(plain)), 'the text did not come back');
  }

  return { browser, page, errors, blocked, downloads, downloadDir, dropAndRun, roundTrip,
    close: () => browser.close() };
}

describe('jami.html', () => {
  let work;
  let session;
  let page;
  let dropAndRun;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'jami-page-'));
    session = await openJamiPage(work);
    ({ page, dropAndRun } = session);
  });
  after(async () => {
    await session?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('runs the SIMD128 kernels, and says so', async () => {
    assert.equal(await page.evaluate(() => window.jami.kernelPath()), 'simd128');
    await page.waitForFunction(() => document.getElementById('kernel-path').textContent === 'kernels: simd128');
  });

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
    await session.roundTrip(plain);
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
      const before = session.downloads.length;
      const { message } = await dropAndRun(path, '#decrypt-file');
      assert.equal(message, native.stderr.trim(), name);
      assert.equal(session.downloads.length, before, `${name}: something was downloaded`);
    }
    assert.deepEqual(readdirSync(session.downloadDir).length, 2);
  });

  after(() => {
    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.blocked, []);
  });
});

describe('jami.html in a browser without WebAssembly SIMD', () => {
  let work;
  let session;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'jami-page-portable-'));
    session = await openJamiPage(work, { before: withoutSimd });
  });
  after(async () => {
    await session?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('runs the portable kernels, with the same envelopes', async () => {
    const { page } = session;
    assert.equal(await page.evaluate(() => window.jami.kernelPath()), 'portable');
    await page.waitForFunction(() => document.getElementById('kernel-path').textContent === 'kernels: portable');
    assert.equal(await page.evaluate(() => window.jami.encryptToHex('seed')), '057973CE33380D543AAC');
    const plain = join(work, 'random.bin');
    writeFileSync(plain, randomBytes((1 << 20) + 13));
    await session.roundTrip(plain);
  });

  after(() => {
    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.blocked, []);
  });
});
