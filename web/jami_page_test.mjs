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

// Whether a message of the page speaks both its languages: Chinese, and English words after it.
function assertBilingual(message, what) {
  assert.match(message, /[\u4e00-\u9fff]/, `${what}: no Chinese in "${message}"`);
  assert.match(message, /\([^)]*[a-z]{3,} [a-z]{2,}[^)]*\)/, `${what}: no English in "${message}"`);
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

// Measures how long the page's main thread is held up: the longest task the browser reports
// (long tasks: 50 ms or more), less the time spent in it on the browser's own reading of a
// pasted text (DataTransfer.getData; no page can shorten it). Installed before the page's
// scripts run; start() begins, longest() answers in milliseconds.
async function blockProbe(page) {
  await page.evaluateOnNewDocument(() => {
    const reads = [];  // [start, end] of each getData
    const getData = DataTransfer.prototype.getData;
    DataTransfer.prototype.getData = function (...args) {
      const start = performance.now();
      try {
        return getData.apply(this, args);
      } finally {
        reads.push([start, performance.now()]);
      }
    };
    let tasks = [];
    const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask' });
    window.blockProbe = {
      start: () => {
        tasks = [];
        reads.length = 0;
      },
      longest: () => {
        tasks.push(...observer.takeRecords());
        let longest = 0;
        for (const task of tasks) {
          const end = task.startTime + task.duration;
          const reading = reads.reduce((sum, [from, to]) =>
            sum + Math.max(0, Math.min(to, end) - Math.max(from, task.startTime)), 0);
          longest = Math.max(longest, task.duration - reading);
        }
        return Math.round(longest);
      },
    };
  });
  return {
    start: () => page.evaluate(() => window.blockProbe.start()),
    longest: () => page.evaluate(() => window.blockProbe.longest()),
  };
}

// Opens jami.html in a browser of its own, downloads going to a folder in `work`; close() ends
// it. `before` runs on the page before it loads.
async function openJamiPage(work, { before } = {}) {
  const browser = await launchBrowser();
  const { page, errors, blocked, consoleErrors } = await openPage(browser,
    join(process.env.JICHUAN_PAGES, 'jami.html'), { before });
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

  // Drops a file (as from the desktop) on the element `selector`.
  async function dropOn(selector, path) {
    const box = await page.$eval(selector, (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    const session = await page.createCDPSession();
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, ...box, data });
    }
    await session.detach();
  }

  // Notes every value the progress bar shows from now on; the promise answers them.
  async function watchBar() {
    await page.evaluate(() => {
      window.barShown = [];
      window.barWatch?.disconnect();
      window.barWatch = new MutationObserver(() =>
        window.barShown.push(document.getElementById('progress').value));
      window.barWatch.observe(document.getElementById('progress'), { attributes: true, attributeFilter: ['value'] });
    });
    return { shown: () => page.evaluate(() => window.barShown) };
  }

  // The bar climbed through the cipher's own progress (10-90 %: told by the library's callback
  // about once a MiB) without going back, and ended full.
  function assertBarClimbed(shown, what) {
    const climbing = shown.slice(shown.lastIndexOf(0));
    for (let i = 1; i < climbing.length; ++i) assert.ok(climbing[i - 1] <= climbing[i], `${what}: the bar went back: ${shown}`);
    const during = new Set(climbing.filter((v) => v > 0.1 && v < 0.9));
    assert.ok(during.size >= 3, `${what}: the bar did not move with the cipher: ${shown}`);
    assert.equal(climbing.at(-1), 1, `${what}: ${shown}`);
  }

  // A file encrypted by the page as the tool does, and decrypted back to it, the progress bar
  // moving with each (a file of a few MiB at least).
  async function roundTrip(plain) {
    const name = plain.split('/').pop();
    const native = `${plain}.native`;
    assert.equal(jami(['encrypt', plain, native]).status, 0);
    let bar = await watchBar();
    const encrypted = await dropAndRun(plain, '#encrypt-file', `${name}.jami`);
    assert.ok(encrypted.bytes.equals(readFileSync(native)), 'the page\'s envelope differs from the tool\'s');
    assertBarClimbed(await bar.shown(), 'encrypt');

    const envelope = join(work, `${name}.jami`);
    writeFileSync(envelope, encrypted.bytes);
    bar = await watchBar();
    const decrypted = await dropAndRun(envelope, '#decrypt-file', name);
    assert.ok(decrypted.bytes.equals(readFileSync(plain)), 'the text did not come back');
    assertBarClimbed(await bar.shown(), 'decrypt');
  }

  return { browser, page, errors, blocked, consoleErrors, downloads, downloadDir, finished, dropAndRun, dropOn, roundTrip,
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

  // Clicks a text button and answers the message and both boxes once the page has answered.
  async function runText(button) {
    await page.$eval('#text-message', (e) => { e.textContent = ''; });
    await page.click(button);
    await page.waitForFunction(() => !document.getElementById('encrypt-text').disabled &&
      (document.getElementById('text-message').textContent !== '' ||
       document.getElementById('plain').value !== 'untouched' ||
       document.getElementById('armour').value !== 'untouched'));
    return page.evaluate(() => ({ message: document.getElementById('text-message').textContent,
      plain: document.getElementById('plain').value, armour: document.getElementById('armour').value }));
  }

  it('refuses to encrypt the empty text, as the tool\'s armour does, saying so in both languages', async () => {
    assert.equal(jami(['armor'], '').status, 1);
    await page.$eval('#plain', (e) => { e.value = ''; });
    await page.$eval('#armour', (e) => { e.value = 'untouched'; });
    const { message, armour } = await runText('#encrypt-text');
    assertBilingual(message, 'the empty text');
    assert.doesNotMatch(message, /文件|file/, 'the empty text is no file');
    assert.equal(armour, 'untouched');
    // The script call keeps its documented answer.
    assert.equal(await page.evaluate(() => window.jami.encryptToHex('')), '05');
  });

  it('reads armour in the text box as the tool does: one line end after it dropped, nothing else', async () => {
    const seed = '057973CE33380D543AAC';
    const cases = [seed, `${seed}\n`, `${seed}\r\n`, seed.toLowerCase(), ` ${seed}`, `\n${seed}`,
      `${seed} `, `${seed}\n\n`, `${seed}\t`, '', '\n', '057973CE33380D543AAD', '0'];
    for (const input of cases) {
      const what = JSON.stringify(input);
      const native = jami(['unarmor'], input);
      await page.$eval('#plain', (e) => { e.value = 'untouched'; });
      await page.$eval('#armour', (e, v) => { e.value = v; }, input);
      const shown = await runText('#decrypt-text');
      if (native.status === 0) {
        assert.equal(shown.plain, native.stdout.toString(), what);
        assert.equal(shown.message, '', what);
      } else {
        assert.equal(shown.plain, 'untouched', `${what}: the tool refuses it, the page did not`);
        assertBilingual(shown.message, what);
      }
    }
  });

  it('decrypts the empty text\'s armour to the empty text, as the library does', async () => {
    assert.equal(await page.evaluate(() => window.jami.decryptFromHex('05')), '');
    for (const input of ['05', '05\n']) {
      await page.$eval('#plain', (e) => { e.value = 'untouched'; });
      await page.$eval('#armour', (e, v) => { e.value = v; }, input);
      const shown = await runText('#decrypt-text');
      assert.equal(shown.plain, '', JSON.stringify(input));
      assertBilingual(shown.message, JSON.stringify(input));
      assert.doesNotMatch(shown.message, /无法|not valid/, JSON.stringify(input));
    }
  });

  it('shows a small text file dropped on the plain-text box, and holds aside only what it cannot show', async () => {
    const cases = [
      { name: 'small.txt', bytes: Buffer.from('霁川群屿 jami\n'), shown: true },
      { name: 'edge.txt', bytes: Buffer.from('x'.repeat(1 << 18)), shown: true },
      { name: 'long.txt', bytes: Buffer.from('x'.repeat((1 << 18) + 1)), shown: false },
      { name: 'binary.bin', bytes: Buffer.from([0x00, 0xff, 0xfe, 0x80, 0x41]), shown: false },
    ];
    for (const { name, bytes, shown } of cases) {
      const path = join(work, name);
      writeFileSync(path, bytes);
      await page.click('#plain-held .clear').catch(() => {});
      await page.$eval('#plain', (e) => { e.value = 'untouched'; });
      await session.dropOn('#plain', path);
      const box = await page.waitForFunction((size) => {
        const area = document.getElementById('plain');
        const panel = document.getElementById('plain-held');
        if (!panel.hidden && panel.querySelector('.size').textContent.startsWith(`${size} 字节`)) return { held: true };
        if (!area.hidden && area.value !== 'untouched') return { held: false, value: area.value };
        return false;
      }, { timeout: 60000 }, bytes.length).then((handle) => handle.jsonValue());
      if (shown) {
        assert.equal(box.held, false, `${name} was held aside`);
        assert.equal(box.value, bytes.toString(), name);
      } else {
        assert.equal(box.held, true, `${name} was shown`);
      }
      // Shown or held, the text encrypts to the tool's armour of the file's bytes (armour short
      // enough to be shown).
      if (bytes.length > 1000) continue;
      await page.$eval('#armour', (e) => { e.value = 'untouched'; });
      const { armour } = await runText('#encrypt-text');
      assert.equal(armour, jami(['armor'], bytes).stdout.toString().trim(), name);
    }
    await page.click('#plain-held .clear').catch(() => {});
  });

  it('says in its note that the format detects damage, not tampering', async () => {
    const note = await page.$eval('.warning', (e) => e.textContent.replace(/\s+/g, ' '));
    assert.doesNotMatch(note, /detects tampering/);
    assert.match(note, /detects damage, but not tampering/);
  });

  it('encrypts a dropped 5 MiB file exactly as the tool does, and decrypts it back, the bar moving with the cipher', async () => {
    const plain = join(work, 'random.bin');
    writeFileSync(plain, randomBytes(5 << 20));
    await session.roundTrip(plain);
  });

  it('refuses a damaged, truncated or empty input with the tool\'s message, in both languages, and downloads nothing', async () => {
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
      assert.ok(message.startsWith(`${native.stderr.trim()} (`), `${name}: ${message}`);
      assertBilingual(message, name);
      assert.equal(session.downloads.length, before, `${name}: something was downloaded`);
    }
    assert.deepEqual(readdirSync(session.downloadDir).length, 2);
  });

  after(() => {
    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.blocked, []);
    assert.deepEqual(session.consoleErrors, []);
  });
});

describe('jami.html with long texts', () => {
  let work;
  let session;
  let probe;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'jami-page-long-'));
    session = await openJamiPage(work, { before: async (p) => { probe = await blockProbe(p); } });
  });
  after(async () => {
    await session?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  // Copies the page's window[name] into the clipboard.
  async function copy(page, name) {
    await page.evaluate((n) => navigator.clipboard.writeText(window[n]), name);
  }

  // Pastes the clipboard into a text box as a person does: Ctrl+V.
  async function paste(page, box) {
    await page.focus(box);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyV', { commands: ['paste'] });
    await page.keyboard.up('Control');
  }

  // Waits until a box holds a text, shown or held aside, and answers its size in bytes.
  async function textSize(page, box) {
    const handle = await page.waitForFunction((id) => {
      const panel = document.getElementById(`${id}-held`);
      if (!panel) return document.getElementById(id).value !== '' && new Blob([document.getElementById(id).value]).size;
      const match = /^(\d+) 字节/.exec(panel.querySelector('.size').textContent);
      return !panel.hidden && match && Number(match[1]);
    }, { timeout: 240000, polling: 100 }, box);
    return handle.jsonValue();
  }

  // Saves what a box holds and answers the downloaded bytes.
  async function save(box, name) {
    const done = new Promise((resolve) => session.finished.set(name, resolve));
    await session.page.click(`#${box}-held .save`);
    return readFileSync(await done);
  }

  it('pastes 50 MB of armour and a 25 MB text, deciphers and enciphers them, and never holds up the page over 100 ms', async (t) => {
    const { page } = session;
    // 25 MB of UTF-8 with characters of one to four bytes (a pair of surrogates in the page).
    const unit = 'jami 霁川群屿 ☯ 😀 ';
    const count = Math.ceil(25e6 / Buffer.byteLength(unit));
    const bytes = Buffer.from(unit.repeat(count));
    const armour = spawnSync(tool, ['armor'], { input: bytes, env, maxBuffer: 1 << 30 }).stdout.toString().trim();
    assert.ok(armour.length > 50e6);
    await page.evaluate(async (u, n) => {
      window.longText = u.repeat(n);
      window.longArmour = await window.jami.encryptToHex(window.longText);
    }, unit, count);

    // The armour, pasted and deciphered.
    await copy(page, 'longArmour');
    await probe.start();
    await paste(page, '#armour');
    assert.equal(await textSize(page, 'armour'), armour.length);
    await page.click('#decrypt-text');
    assert.equal(await textSize(page, 'plain'), bytes.length);
    const decryptBlock = await probe.longest();
    t.diagnostic(`the longest hold-up: ${decryptBlock} ms`);
    assert.ok(decryptBlock <= 100, `50 MB of armour held up the page ${decryptBlock} ms`);
    assert.ok((await save('plain', 'jami.txt')).equals(bytes), 'the pasted armour did not give the text back');

    // The text, pasted and enciphered.
    await page.click('#plain-held .clear');
    await page.click('#armour-held .clear');
    await copy(page, 'longText');
    await probe.start();
    await paste(page, '#plain');
    assert.equal(await textSize(page, 'plain'), bytes.length);
    await page.click('#encrypt-text');
    assert.equal(await textSize(page, 'armour'), armour.length);
    const encryptBlock = await probe.longest();
    t.diagnostic(`the longest hold-up: ${encryptBlock} ms`);
    assert.ok(encryptBlock <= 100, `25 MB of text held up the page ${encryptBlock} ms`);
    assert.equal((await save('armour', 'jami-armour.txt')).toString(), armour, 'the armour differs from the tool\'s');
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
    writeFileSync(plain, randomBytes((4 << 20) + 13));
    await session.roundTrip(plain);
  });

  after(() => {
    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.blocked, []);
  });
});
