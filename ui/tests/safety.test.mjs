// Outside text is shown as text: markup in every field that comes from the agent,
// files or servers shows literally and runs nothing; no page script writes markup.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync, readdirSync} from 'node:fs';
import {join} from 'node:path';
import {openSettings, settingsSuite, showTab, toastSays} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

const EVIL = '<img src=x onerror="window.__pwned=1">';
const UI = new URL('../', import.meta.url).pathname;

describe('markup', {timeout: 120000}, () => {
  test('no page script writes markup', () => {
    const forbidden =
      /\b(innerHTML|outerHTML|insertAdjacentHTML|document\.write(ln)?)\b|\beval\s*\(|new\s+Function\s*\(/;
    const found = [];
    for (const name of readdirSync(UI).filter((f) => /\.(js|html)$/.test(f))) {
      readFileSync(join(UI, name), 'utf8')
        .split('\n')
        .forEach((line, i) => {
          if (forbidden.test(line)) found.push(`${name}:${i + 1}: ${line.trim()}`);
        });
    }
    assert.deepEqual(found, []);
  });

  test('markup in each outside field shows literally', async () => {
    await host.write(
      'config.toml',
      `[apps."rule${EVIL.replaceAll('"', '\\"')}"]\nenabled = false\n`,
    );
    await host.write('macros.txt', '');
    await host.set('running', [EVIL]);
    await host.set('conflicts', [{id: 'x', title: EVIL, detail: EVIL, action: EVIL}]);
    await host.set('busy_shortcuts', [EVIL]);
    await host.set('update', {state: 'available', version: EVIL, notes: EVIL});
    await host.set('signed_in', true);
    await host.set('account', {email: EVIL});
    await host.set('import', [['xss', EVIL, '']]);

    const {page, check, close} = await openSettings(suite.browser, host);
    const literal = (selector) =>
      page.waitForFunction(
        ([s, t]) =>
          Array.from(document.querySelectorAll(s)).some(
            (e) => e.textContent.includes(t) || e.value === t,
          ),
        [selector, EVIL],
      );

    await literal('#conflicts .conflict-title b');
    await literal('#conflicts .conflict-detail');
    await literal('#conflicts button');
    await literal('#keys-busy');
    await showTab(page, 'apps');
    await literal('#running-chips .chip');
    await literal('#app-list .app-name');
    await showTab(page, 'about');
    await literal('#update-status');
    await showTab(page, 'account');
    await literal('#account-body b');
    // The server's refusal of the account record, shown again on the next visit.
    await host.set('account_problem', EVIL);
    await showTab(page, 'typing');
    await showTab(page, 'account');
    await literal('#account-body .banner');
    await showTab(page, 'macros');
    await page.click('#macro-import');
    await literal('#macro-body textarea');
    // A refusal of the agent, in a toast and in a status line.
    await host.command(`fail edit_config ${EVIL}`);
    await page.click('[data-path="typing.macros"]');
    await toastSays(page, EVIL, true);
    await host.command('fail edit_config');
    await host.command(`fail save_macros ${EVIL}`);
    await page.fill('#macro-body tr input', 'abc');
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      (t) => document.getElementById('macro-status').textContent === t + ' Chưa lưu.',
      EVIL,
    );
    await host.command('fail save_macros');

    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(
      await page.evaluate(() => Array.from(document.images, (i) => i.getAttribute('src'))),
      ['logo.svg', 'logo.svg'],
    );
    await check();
    await close();
  });
});
