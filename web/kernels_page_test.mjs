// The cipher's kernel tests built with SIMD128 (kernels_test_simd128), run in headless Chromium
// from kernels-test.html opened from disk with the network shut: every test passes, the
// SIMD128 path's cases run there (none skipped), and the page reports no error.
//   JICHUAN_PAGES  folder of the built pages (kernels-test.html)
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage } from './browser.mjs';

describe('kernels-test.html', () => {
  let browser;
  let output;
  let status;
  let errors;
  let blocked;

  before(async () => {
    browser = await launchBrowser();
    let page;
    ({ page, errors, blocked } = await openPage(browser, join(process.env.JICHUAN_PAGES, 'kernels-test.html')));
    await page.waitForFunction(() => window.testExitStatus !== null, { timeout: 240000, polling: 200 });
    ({ output, status } = await page.evaluate(() =>
      ({ output: window.testOutput, status: window.testExitStatus })));
  });
  after(async () => {
    await browser?.close();
  });

  it('passes every test and exits with status 0', () => {
    const summary = output.find((line) => /^\[  PASSED  \] \d+ tests?\.$/.test(line));
    assert.ok(summary, `no all-passed line in:\n${output.join('\n')}`);
    assert.ok(!output.some((line) => line.startsWith('[  FAILED  ]')), output.join('\n'));
    assert.equal(status, 0);
  });

  it('runs the SIMD128 path\'s cases, none skipped', () => {
    const ran = output.filter((line) => /^\[       OK \] AllPaths\/KernelPath\.\w+\/simd128 /.test(line));
    const started = output.filter((line) => /^\[ RUN      \] AllPaths\/KernelPath\.\w+\/simd128$/.test(line));
    assert.ok(started.length > 0, 'no simd128 case started');
    assert.equal(ran.length, started.length, 'a simd128 case did not pass');
    assert.ok(!output.some((line) => /SKIPPED \].*\/simd128/.test(line)), 'a simd128 case was skipped');
  });

  after(() => {
    assert.deepEqual(errors, []);
    assert.deepEqual(blocked, []);
  });
});
