// What every settings-page suite shares: the settings host (real bridge and
// configuration files over fake services), headless Chromium, and a page opened
// from the bridge's origin that records policy violations and script errors.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {createInterface} from 'node:readline';

const [major] = process.versions.node.split('.').map(Number);
if (major < 20) {
  console.error(`Node ${process.versions.node} is too old: the page tests need Node 20 or later.`);
  process.exit(1);
}

const {chromium} = await import('playwright-core').catch(() => {
  console.error('playwright-core is missing: run scripts/install-deps.sh (it runs npm ci).');
  process.exit(1);
});

const HOST = process.env.MIRTEL_SETTINGS_HOST;
const CHROMIUM = process.env.MIRTEL_CHROMIUM || '/usr/bin/chromium';

// One settings host per test file, in a fresh temporary folder.
export class SettingsHost {
  async start() {
    assert.ok(HOST, 'MIRTEL_SETTINGS_HOST names the settings host program');
    this.child = spawn(HOST, [], {stdio: ['pipe', 'pipe', 'inherit']});
    this.lines = [];
    this.waiters = [];
    createInterface({input: this.child.stdout}).on('line', (line) => {
      this.lines.push(line);
      this.waiters.splice(0).forEach((wake) => wake());
    });
    const first = JSON.parse(await this.nextLine());
    this.port = first.port;
    this.token = first.settings;
    this.dir = first.dir;
  }

  async nextLine() {
    while (this.lines.length === 0) await new Promise((wake) => this.waiters.push(wake));
    return this.lines.shift();
  }

  // One stdin command; resolves with the lines printed before its "ok".
  async command(line) {
    this.child.stdin.write(line + '\n');
    const printed = [];
    for (;;) {
      const next = await this.nextLine();
      if (next === 'ok') return printed;
      printed.push(next);
    }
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

  stop() {
    this.child.stdin.end();
  }
}

export async function launch() {
  return chromium.launch({executablePath: CHROMIUM, headless: true, args: ['--no-sandbox']});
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
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  await page.goto(host.url(), {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready="1"]');
  await streamLive(page, host);
  const check = async () => {
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(problems, []);
  };
  return {page, problems, check, close: () => context.close()};
}

// Resolves once the page's own event stream carries events.
async function streamLive(page, host) {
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
export async function until(fn, what = 'the condition') {
  const deadline = Date.now() + 10000;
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
  await page.waitForFunction(([t, b]) => {
    const toast = document.getElementById('toast');
    return toast.classList.contains('show') && toast.textContent === t &&
      toast.classList.contains('bad') === b;
  }, [expected, bad]);
}

export async function showTab(page, name) {
  await page.click(`#tab-${name}`);
  await page.waitForFunction((n) => !document.getElementById(n).hidden, name);
}
