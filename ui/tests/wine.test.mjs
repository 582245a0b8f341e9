// The settings page against mirtel.exe itself, under Wine in a fresh prefix: the
// agent hands the page's address to the prefix's browser (a recorder script), the
// page is loaded in headless Chromium from the agent's own bridge, a switch saves
// into the prefix's config.toml, an edit of that file from outside is redrawn, a
// broken edit is moved aside and told, and a page whose address the agent replaced
// by a new one says it is out of date.
//
// MIRTEL_AGENT_EXE names the Windows build's mirtel.exe and MIRTEL_DISPLAY the X
// display Wine draws on; scripts/test.sh sets both beside the Windows tests.
// Without them the suite is skipped.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import {tmpdir, userInfo} from 'node:os';
import {dirname, join} from 'node:path';
import {SettingsHost, launch, until} from './harness.mjs';
import {recordProblems} from './host_process.mjs';

const EXE = process.env.MIRTEL_AGENT_EXE;
const DISPLAY = process.env.MIRTEL_DISPLAY;
const ROOT = new URL('../../', import.meta.url).pathname;
const wineFound = spawnSync('sh', ['-c', 'command -v wine && command -v wineserver']).status === 0;
const skip =
  !EXE || !DISPLAY
    ? 'needs MIRTEL_AGENT_EXE and MIRTEL_DISPLAY (scripts/test.sh sets both)'
    : !existsSync(EXE)
      ? `no ${EXE}: build the windows preset first`
      : !wineFound
        ? 'Wine is not installed'
        : false;

// Wine's first start in a fresh prefix takes a while; later waits are short.
const START_TIMEOUT = 180000;
const WAIT_TIMEOUT = 30000;

const readOr = (path, empty = '') => (existsSync(path) ? readFileSync(path, 'utf8') : empty);

describe('the settings page against mirtel.exe under Wine', {skip, timeout: 280000}, () => {
  const reader = new SettingsHost(); // the configuration reader the bound tests use
  let root;
  let prefix;
  let env;
  let agent;
  let log;
  let browser;
  let page;
  let urls; // the addresses the agent gave the prefix's browser, one a line
  let firstUrl;
  const problems = [];

  const wine = (args) => spawnSync('wine', args, {env, stdio: 'ignore', timeout: WAIT_TIMEOUT});
  const configFile = () =>
    join(
      prefix,
      'drive_c',
      'users',
      userInfo().username,
      'AppData',
      'Roaming',
      'Mirtel',
      'config.toml',
    );
  const stored = async () => JSON.parse((await reader.command(`config ${configFile()}`))[0]);

  before(async () => {
    await reader.start();
    root = mkdtempSync(join(tmpdir(), 'mirtel-wine-e2e-'));
    prefix = join(root, 'prefix');
    env = {
      ...process.env,
      WINEPREFIX: prefix,
      DISPLAY,
      WINEARCH: 'win64',
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    };
    const made = spawnSync(join(ROOT, 'cmake', 'wine-prefix.sh'), [], {
      env,
      stdio: 'inherit',
      timeout: START_TIMEOUT,
    });
    assert.equal(made.status, 0, 'the fresh Wine prefix');
    // The prefix's browser: a script that writes each address it is given to a file.
    urls = join(root, 'urls.txt');
    const script = join(root, 'browser.sh');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${urls}'\n`);
    assert.equal(
      wine([
        'reg',
        'add',
        'HKCU\\Software\\Wine\\WineBrowser',
        '/v',
        'Browsers',
        '/d',
        `/bin/sh ${script}`,
        '/f',
      ]).status,
      0,
      'the browser recorder',
    );

    // A plain first start opens the settings window: under Wine, in the browser. The
    // agent's helpers inherit its output, so it goes to a file, never a pipe.
    log = join(root, 'agent.txt');
    const out = openSync(log, 'w');
    agent = spawn('wine', [EXE], {env, stdio: ['ignore', out, out]});
    closeSync(out);
    const url = await until(
      () =>
        readOr(urls)
          .split('\n')
          .find((l) => l.startsWith('http')),
      'the settings page address',
      START_TIMEOUT,
    ).catch((e) => {
      throw new Error(`${e.message}; the agent printed:\n${readOr(log)}`);
    });
    assert.match(url, /^http:\/\/127\.0\.0\.1:[0-9]+\/index\.html#[0-9a-f]{64}$/);
    firstUrl = url;

    browser = await launch();
    page = await (await browser.newContext({viewport: {width: 1000, height: 760}})).newPage();
    page.setDefaultTimeout(WAIT_TIMEOUT);
    await recordProblems(page, problems);
    await page.goto(url, {waitUntil: 'load'});
    await page.waitForSelector('html[data-ready="1"]');
  });

  after(async () => {
    await browser?.close();
    reader.stop();
    if (agent && agent.exitCode === null) agent.kill();
    // Ends what is left in this prefix only (the agent's helpers, its wineserver).
    if (prefix) spawnSync('wineserver', ['-k'], {env, stdio: 'ignore', timeout: WAIT_TIMEOUT});
    if (root) rmSync(root, {recursive: true, force: true});
  });

  const [section, key] = ['typing', 'auto_restore'];
  const selector = `[data-path="${section}.${key}"]`;
  let saved;

  test("a switch saves into the prefix's config.toml", async () => {
    await page.evaluate(() => {
      window.__changed = 0;
      window.mirtelShell.listen('settings-changed', () => window.__changed++);
    });
    const was = await page.isChecked(selector);
    await page.click(selector);
    await until(
      async () => (await stored())?.[section][key] === !was,
      'the switch saved',
      WAIT_TIMEOUT,
    ).catch((e) => {
      throw new Error(`${e.message}; config.toml:\n${readOr(configFile())}`);
    });
    assert.equal(await page.isChecked(selector), !was);
    // The agent tells the page of its own save: the event stream is live.
    await page.waitForFunction(() => window.__changed > 0);
    saved = !was;
  });

  test('an edit of config.toml from outside is redrawn', async () => {
    assert.equal(typeof saved, 'boolean', 'the switch was saved first');
    // The page leaves a focused control alone, so the focus moves on first.
    await page.locator(selector).blur();
    const text = readFileSync(configFile(), 'utf8');
    const edited = text.replace(new RegExp(`^${key} = ${saved}$`, 'm'), `${key} = ${!saved}`);
    assert.notEqual(edited, text, text);
    writeFileSync(configFile(), edited);
    assert.equal((await stored())[section][key], !saved);
    // The agent's watcher sees the change and tells the page.
    await page
      .waitForFunction(
        ([s, want]) => document.querySelector(s).checked === want,
        [selector, !saved],
      )
      .catch((e) => {
        throw new Error(`${e.message}; the agent printed:\n${readOr(log)}`);
      });
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(problems, []);
  });

  test('a hand-edited config.toml that does not load is moved aside and told', async () => {
    const broken = readFileSync(configFile(), 'utf8').replace('[typing]', '[typing');
    writeFileSync(configFile(), broken);
    // The agent's watcher moves it aside and the page tells where the copy is.
    await page.waitForSelector('#set-aside:not([hidden])').catch((e) => {
      throw new Error(`${e.message}; the agent printed:\n${readOr(log)}`);
    });
    const told = await page.textContent('#set-aside-text');
    const copy = /; dùng mặc định, bản hỏng lưu ở .*\\(config\.toml\.bad-[0-9]+)$/.exec(told);
    assert.ok(told.startsWith('Cấu hình ') && copy, told);
    assert.equal(readFileSync(join(dirname(configFile()), copy[1]), 'utf8'), broken);
    // The user's settings, put back, load again: the banner goes.
    writeFileSync(configFile(), broken.replace('[typing', '[typing]'));
    await page.waitForSelector('#set-aside', {state: 'hidden'});
    assert.equal(await page.isChecked(selector), !saved);
    assert.deepEqual(problems, []);
  });

  test('a page whose token the agent replaced says it is out of date', async () => {
    // The tab is closed; opening the settings again (a second start hands over to
    // the running agent) gives the browser a new address and retires the old one.
    await page.context().close();
    wine([EXE]);
    const fresh = await until(
      () =>
        readOr(urls)
          .split('\n')
          .find((l) => l.startsWith('http') && l !== firstUrl),
      'a new settings page address',
      WAIT_TIMEOUT,
    ).catch((e) => {
      throw new Error(`${e.message}; the agent printed:\n${readOr(log)}`);
    });
    // The old address, opened again (a tab the browser restores), is refused.
    const context = await browser.newContext({viewport: {width: 1000, height: 760}});
    const old = await context.newPage();
    await old.goto(firstUrl, {waitUntil: 'load'});
    await old.waitForSelector('#stale:not([hidden])', {timeout: WAIT_TIMEOUT});
    assert.equal(await old.isDisabled(selector), true);
    // The new one works.
    const current = await context.newPage();
    await current.goto(fresh, {waitUntil: 'load'});
    await current.waitForSelector('html[data-ready="1"]', {timeout: WAIT_TIMEOUT});
    assert.equal(await current.isVisible('#stale'), false);
    assert.equal(await current.isChecked(selector), !saved);
    await context.close();
  });
});
