// The pages in headless Chromium, served by the real bridge over fake commands
// (the page host prints its port and tokens, and emits events when told to).
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';

import {CHROMIUM, HostProcess, chromium, recordProblems} from '../../ui/tests/host_process.mjs';

const HOST = process.env.MIRTEL_PAGE_HOST;

// The page host: its first line is {port, settings, ai}; each command line is
// answered by "ok"; "drag" lines come when a page asks to drag its window.
class PageHost extends HostProcess {
  constructor() {
    super(HOST, 'MIRTEL_PAGE_HOST');
    this.drags = 0;
  }

  take(line) {
    if (line !== 'drag') return false;
    this.drags += 1;
    return true;
  }

  async start() {
    const first = await super.start();
    this.port = first.port;
    this.tokens = {settings: first.settings, ai: first.ai};
  }

  async until(condition) {
    const deadline = Date.now() + 10000;
    while (!(await condition())) {
      if (Date.now() > deadline) throw new Error('the page host never got there');
      await new Promise((wake) => setTimeout(wake, 20));
    }
  }

  async hasStream(label) {
    const [line] = await this.command('streams');
    return line.includes(`${label}=1`);
  }

  url(page, label) {
    return `http://127.0.0.1:${this.port}/${page}#${this.tokens[label]}`;
  }

}

const host = new PageHost();
let browser;

before(async () => {
  await host.start();
  browser = await chromium.launch({executablePath: CHROMIUM, headless: true, args: ['--no-sandbox']});
});

after(async () => {
  await browser?.close();
  host.stop();
});

// A fresh page that records every policy violation, console error and page error
// from its first script on.
async function open(pageFile, label) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  await recordProblems(page, problems);
  await page.goto(host.url(pageFile, label), {waitUntil: 'load'});
  return {page, problems, close: () => context.close()};
}

const violations = (page) => page.evaluate(() => window.__violations);

// Resolves once this page's own event stream carries events: a stream of an
// earlier page with the same token may still look open for a moment.
async function streamLive(page, label) {
  await page.evaluate(() => {
    window.__pinged = false;
    window.mirtelShell.listen('ping', () => {
      window.__pinged = true;
    });
  });
  await host.until(async () => {
    await host.command(`emit ${label} ping`);
    return page.evaluate(() => window.__pinged);
  });
}

describe('pages', {timeout: 60000}, () => {
  // The settings page draws views this host only fakes; its own suites (ui/tests)
  // check its script against real views, so only the loading is checked here.
  for (const [file, label, ready, quiet] of [
    ['index.html', 'settings', () => document.querySelectorAll('#nav [role=tab]').length === 7, false],
    ['ai.html', 'ai', null, true],  // the popup waits for ai-open; its own tests drive it
  ]) {
    test(`${file} loads its own files with no policy violation`, async () => {
      const {page, problems, close} = await open(file, label);
      if (ready !== null) await page.waitForFunction(ready);
      await page.waitForFunction(() => document.querySelector('img.logo')?.naturalWidth > 0);
      assert.deepEqual(await violations(page), []);
      if (quiet) assert.deepEqual(problems, []);
      // The token left the address bar for the tab's storage.
      assert.equal(new URL(page.url()).hash, '');
      assert.equal(await page.evaluate(() => sessionStorage.getItem('mirtel-token')),
                   host.tokens[label]);
      await close();
    });
  }

  test('an inline script is blocked by the policy', async () => {
    const {page, close} = await open('index.html', 'settings');
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      const styled = document.createElement('div');
      styled.setAttribute('style', 'color: red');
      document.body.appendChild(styled);
    });
    await page.waitForFunction(() => window.__violations.length >= 1);
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
    assert.match((await violations(page)).join('\n'), /script-src/);
    await close();
  });

  test('invoke resolves with the result and rejects with the sentence', async () => {
    const {page, close} = await open('index.html', 'settings');
    const run = (name, args) => page.evaluate(async ([n, a]) => {
      try {
        return {ok: await window.mirtelShell.invoke(n, a)};
      } catch (e) {
        return {err: e};
      }
    }, [name, args]);
    assert.deepEqual(await run('preview_typing', {keys: 'Việt'}), {ok: 'Việt'});
    assert.deepEqual(await run('get_view'), {ok: {fake: true}});
    assert.deepEqual(await run('check_update', {}), {ok: {state: 'up-to-date'}});
    assert.deepEqual(await run('preview_typing', {keys: 'fail'}), {err: 'Không xem trước được.'});
    assert.deepEqual(await run('preview_typing', {}), {
      err: 'invalid args `keys` for command `preview_typing`: command preview_typing missing required key keys',
    });
    assert.deepEqual(await run('get_View'), {err: 'Command get_View not found'});
    assert.deepEqual(await run('feedback_info'), {err: 'Lệnh feedback_info chưa có trong bản này.'});
    // A reload finds the token in the tab's storage.
    await page.reload({waitUntil: 'load'});
    assert.deepEqual(await run('preview_typing', {keys: 'a'}), {ok: 'a'});
    await close();
  });

  test('events reach the page that listens', async () => {
    const {page, close} = await open('index.html', 'settings');
    await streamLive(page, 'settings');
    assert.ok(await host.hasStream('settings'));
    await host.command('tab about:feedback');
    await host.command('emit settings open-tab');
    await page.waitForFunction(() => document.getElementById('tab-about').getAttribute('aria-selected') === 'true');

    await page.evaluate(() => {
      window.__changed = new Promise((resolve) => window.mirtelShell.listen('settings-changed', resolve));
      window.__opened = new Promise((resolve) => window.mirtelShell.listen('ai-open', resolve));
    });
    await host.command('emit ai settings-changed {"wrong":true}');  // another window's event
    await host.command('emit settings settings-changed');
    await host.command('emit_all ai-open {"mode":"menu","width":480}');
    assert.equal(await page.evaluate(() => window.__changed), null);
    assert.deepEqual(await page.evaluate(() => window.__opened), {mode: 'menu', width: 480});
    await close();
  });

  test('the AI popup\'s token cannot call the settings page\'s commands', async () => {
    const {page, close} = await open('ai.html', 'ai');
    const run = (name) => page.evaluate(async (n) => {
      try {
        return {ok: await window.mirtelShell.invoke(n)};
      } catch (e) {
        return {err: e};
      }
    }, name);
    assert.deepEqual(await run('take_tab'), {err: 'Command take_tab not found'});
    assert.deepEqual(await run('get_view'), {err: 'Command get_view not found'});
    assert.deepEqual(await run('ai_view'), {ok: {provider: 'cloud'}});
    await close();
  });

  test('the AI popup\'s header drags its window', async () => {
    const {page, close} = await open('ai.html', 'ai');
    const before = host.drags;
    const box = await page.locator('[data-drag-region] .title').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await host.until(() => host.drags === before + 1);
    await close();
  });
});
