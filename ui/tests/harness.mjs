// What every settings-page suite shares: the settings host (real bridge and
// configuration files over fake services), headless Chromium, and a page opened
// from the bridge's origin that records policy violations and script errors.
import assert from 'node:assert/strict';
import {after, before} from 'node:test';

import {CHROMIUM, HostProcess, chromium, recordProblems} from './host_process.mjs';

const HOST = process.env.MIRTEL_SETTINGS_HOST;

// One settings host per test file, in a fresh temporary folder.
export class SettingsHost extends HostProcess {
  constructor() {
    super(HOST, 'MIRTEL_SETTINGS_HOST');
  }

  async start() {
    const first = await super.start();
    this.port = first.port;
    this.token = first.settings;
    this.dir = first.dir;
  }

  async set(key, value) {
    await this.command(`set ${key} ${JSON.stringify(value)}`);
  }

  // config.toml as the configuration reader reads it back (null: no file).
  async config() {
    return JSON.parse((await this.command('config'))[0]);
  }

  async read(file) {
    return JSON.parse((await this.command(`read ${file}`))[0]);
  }

  async write(file, text) {
    await this.command(`write ${file} ${JSON.stringify(text)}`);
  }

  async state() {
    return JSON.parse((await this.command('state'))[0]);
  }

  // The calls since the last look, as {command, ...arguments}.
  async calls() {
    return JSON.parse((await this.command('calls'))[0]);
  }

  url(page = 'index.html') {
    return `http://127.0.0.1:${this.port}/${page}#${this.token}`;
  }
}

export async function launch() {
  return chromium.launch({executablePath: CHROMIUM, headless: true, args: ['--no-sandbox']});
}

// The test file's host and browser, started before its tests and closed after them.
export function settingsSuite() {
  const suite = {host: new SettingsHost(), browser: null};
  before(async () => {
    await suite.host.start();
    suite.browser = await launch();
  });
  after(async () => {
    await suite.browser?.close();
    suite.host.stop();
  });
  return suite;
}

// The settings page in a fresh context, its first view drawn. `problems` collects
// console errors, script errors and policy violations from the first script on.
export async function openSettings(browser, host, options = {}) {
  const context = await browser.newContext({
    viewport: {width: options.width || 1000, height: options.height || 760},
    colorScheme: options.colorScheme || 'light',
  });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const problems = [];
  await recordProblems(page, problems);
  await page.goto(host.url(), {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready="1"]');
  await streamLive(page, host);
  const check = async () => {
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(problems, []);
  };
  return {page, problems, check, close: () => context.close()};
}

// Resolves once the page's own event stream carries events (again, after another
// page with the same token took it over for a while).
export async function streamLive(page, host) {
  await page.evaluate(() => {
    window.__pinged = false;
    window.mirtelShell.listen('ping', () => {
      window.__pinged = true;
    });
  });
  const deadline = Date.now() + 10000;
  for (;;) {
    await host.command('emit settings ping');
    if (await page.evaluate(() => window.__pinged)) return;
    if (Date.now() > deadline) throw new Error('the event stream never came up');
    await new Promise((wake) => setTimeout(wake, 20));
  }
}

// Waits until fn (run in node) returns a truthy value; returns it.
export async function until(fn, what = 'the condition', timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((wake) => setTimeout(wake, 25));
  }
}

export const text = (page, selector) => page.locator(selector).textContent();

// Waits for the toast to show this text; bad says which kind it must be.
export async function toastSays(page, expected, bad = false) {
  await page.waitForFunction(
    ([t, b]) => {
      const toast = document.getElementById('toast');
      return (
        toast.classList.contains('show') &&
        toast.textContent === t &&
        toast.classList.contains('bad') === b
      );
    },
    [expected, bad],
  );
}

export async function showTab(page, name) {
  await page.click(`#tab-${name}`);
  await page.waitForFunction((n) => !document.getElementById(n).hidden, name);
}
