// What every page suite shares with its host program: Node and playwright-core
// checked once, the host started with its first stdout line a JSON record, then one
// stdin command a line answered by "ok". Lines a host reports on its own (a drag, a
// command call) are claimed by `take` and never reach a command's answer.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {createInterface} from 'node:readline';

const [major] = process.versions.node.split('.').map(Number);
if (major < 20) {
  console.error(`Node ${process.versions.node} is too old: the page tests need Node 20 or later.`);
  process.exit(1);
}

export const {chromium} = await import('playwright-core').catch(() => {
  console.error('playwright-core is missing: run scripts/install-deps.sh (it runs npm ci).');
  process.exit(1);
});

export const CHROMIUM = process.env.MIRTEL_CHROMIUM || '/usr/bin/chromium';

// Collects into `problems` the page's console errors and script errors, and into
// window.__violations every content-security-policy violation from its first
// script on. Call before the page is loaded.
export async function recordProblems(page, problems) {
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
}

export class HostProcess {
  // `program` is the host's path; `variable` the environment variable that names it.
  constructor(program, variable) {
    this.program = program;
    this.variable = variable;
  }

  // A line the host printed by itself: true when the subclass took it.
  take() {
    return false;
  }

  // Starts the host; resolves with its first line, parsed.
  async start() {
    assert.ok(this.program, `${this.variable} names the host program`);
    this.child = spawn(this.program, [], {stdio: ['pipe', 'pipe', 'inherit']});
    this.lines = [];
    this.waiters = [];
    createInterface({input: this.child.stdout}).on('line', (line) => {
      if (!this.take(line)) this.lines.push(line);
      this.waiters.splice(0).forEach((wake) => wake());
    });
    return JSON.parse(await this.nextLine());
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

  stop() {
    this.child.stdin.end();
  }
}
