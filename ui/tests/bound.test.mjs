// Every bound control, operated as a user would, saved into config.toml at once
// (read back with the configuration reader), plus autostart and the app cards.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {openSettings, settingsSuite, showTab, toastSays, until} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

const get = (object, path) =>
  path.split('.').reduce((at, k) => (at == null ? undefined : at[k]), object);

// tab, key path, how the user changes it, the value stored afterwards (a function
// of the stored value before, for switches).
const flip = (v) => !v;
const SWITCH = (tab, path) => [tab, path, (p) => p.click(`[data-path="${path}"]`), flip];
const BINDINGS = [
  [
    'typing',
    'typing.method',
    (p) => p.click('label.choice:has(input[value="telex-simple"])'),
    'telex-simple',
  ],
  [
    'typing',
    'typing.tone_style',
    (p) => p.click('.segmented label:has(input[value="new"])'),
    'new',
  ],
  SWITCH('typing', 'typing.telex_ext'),
  SWITCH('typing', 'typing.auto_restore'),
  [
    'typing',
    'english.always_english',
    async (p) => {
      await p.fill('#always-en', 'mix, box;fix  test');
      await p.keyboard.press('Tab');
    },
    ['mix', 'box', 'fix', 'test'],
  ],
  [
    'typing',
    'english.always_vietnamese',
    async (p) => {
      await p.fill('#always-vi', 'thank');
      await p.keyboard.press('Tab');
    },
    ['thank'],
  ],
  ['typing', 'typing.charset', (p) => p.selectOption('#charset', 'tcvn3'), 'tcvn3'],
  SWITCH('typing', 'behaviour.game_mode'),
  SWITCH('typing', 'behaviour.fix_autocomplete'),
  SWITCH('macros', 'typing.macros'),
  SWITCH('macros', 'typing.macros_per_app'),
  SWITCH('macros', 'commands.enabled'),
  ['macros', 'commands.trigger', (p) => p.selectOption('#trigger', ';'), ';'],
  ['keys', 'keys.toggle', (p) => p.click('#hotkeys label:has(input[value="alt+z"])'), 'alt+z'],
  [
    'keys',
    'keys.remove_diacritics',
    async (p) => {
      await p.focus('[data-path="keys.remove_diacritics"]');
      await p.keyboard.press('Control+Alt+KeyZ');
    },
    'ctrl+alt+z',
  ],
  [
    'keys',
    'keys.change_case',
    async (p) => {
      await p.focus('[data-path="keys.change_case"]');
      await p.keyboard.press('Control+Shift+F9');
    },
    'ctrl+shift+f9',
  ],
  [
    'keys',
    'keys.convert_charset',
    async (p) => {
      await p.focus('[data-path="keys.convert_charset"]');
      await p.keyboard.press('Alt+Digit5');
    },
    'alt+5',
  ],
  [
    'keys',
    'keys.ai',
    async (p) => {
      await p.focus('[data-path="keys.ai"]');
      await p.keyboard.press('Delete');
    },
    '',
  ],
  SWITCH('ai', 'ai.bar'),
  ['ai', 'ai.translate_to', (p) => p.selectOption('[data-path="ai.translate_to"]', 'ja'), 'ja'],
  SWITCH('about', 'update.check'),
  SWITCH('about', 'diagnostics.log'),
];

describe('bound controls', {timeout: 120000}, () => {
  let page;
  let check;
  let close;

  before(async () => {
    ({page, check, close} = await openSettings(suite.browser, host));
  });

  after(async () => {
    await check();
    await close();
  });

  test('the table covers every bound control of the page', async () => {
    const paths = await page.evaluate(() =>
      Array.from(document.querySelectorAll('[data-path]'), (e) => e.dataset.path),
    );
    assert.deepEqual(
      paths,
      BINDINGS.map((b) => b[1]),
    );
  });

  test('each control saves its key into config.toml at once and keeps it over a reload', async () => {
    const defaults = (await page.evaluate(() => window.mirtelShell.invoke('get_view'))).config;
    const expected = {};
    for (const [tab, path, operate, outcome] of BINDINGS) {
      await showTab(page, tab);
      const want = typeof outcome === 'function' ? outcome(get(defaults, path)) : outcome;
      expected[path] = want;
      await operate(page);
      await until(
        async () => {
          const stored = await host.config();
          return stored && JSON.stringify(get(stored, path)) === JSON.stringify(want);
        },
        `${path} = ${JSON.stringify(want)} in config.toml`,
      );
    }
    const stored = await host.config();
    for (const [path, want] of Object.entries(expected))
      assert.deepEqual(get(stored, path), want, path);

    // A new page shows what was saved.
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('html[data-ready="1"]');
    const shown = await page.evaluate(() =>
      Array.from(document.querySelectorAll('[data-path]'), (e) => {
        if (e.dataset.kind === 'radio') return e.querySelector('input:checked')?.value;
        if (e.type === 'checkbox') return e.checked;
        return e.value;
      }),
    );
    assert.deepEqual(
      shown,
      BINDINGS.map(([, path]) => {
        const v = expected[path];
        if (Array.isArray(v)) return v.join(', ');
        if (path === 'keys.remove_diacritics') return 'Ctrl + Alt + Z';
        if (path === 'keys.change_case') return 'Ctrl + Shift + F9';
        if (path === 'keys.convert_charset') return 'Alt + 5';
        if (path === 'keys.ai') return '(không có)';
        return v;
      }),
    );
  });

  test('a shortcut box: keys that name no hotkey send nothing; Tab moves on', async () => {
    await showTab(page, 'keys');
    const box = '[data-path="keys.change_case"]';
    await page.focus(box);
    assert.equal(await page.inputValue(box), 'Bấm tổ hợp phím…');
    await host.calls();
    await page.keyboard.press('Shift');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Control+Slash');
    assert.equal(
      await page.evaluate(() => document.activeElement.dataset.path),
      'keys.change_case',
    );
    await page.keyboard.press('Tab');
    assert.equal(
      await page.evaluate(() => document.activeElement.dataset.path),
      'keys.convert_charset',
    );
    assert.equal(await page.inputValue(box), 'Ctrl + Shift + F9');
    assert.deepEqual(
      (await host.calls()).filter((c) => c.command === 'edit_config'),
      [],
    );
  });

  test('a hotkey without Ctrl, Alt or Win is refused: bad toast, stored hotkey shown, file unchanged', async () => {
    await showTab(page, 'keys');
    const was = await host.read('config.toml');
    const box = '[data-path="keys.remove_diacritics"]';
    await page.focus(box);
    await page.keyboard.press('KeyQ');
    await toastSays(
      page,
      'Phím tắt «q» không dùng được: cần Ctrl, Alt hoặc Win kèm một phím.',
      true,
    );
    await page.waitForFunction((s) => document.querySelector(s).value === 'Ctrl + Alt + Z', box);
    assert.equal(await host.read('config.toml'), was);
  });

  test('autostart goes to the Run value, not to config.toml', async () => {
    await showTab(page, 'typing');
    const was = await host.read('config.toml');
    await page.click('#autostart');
    await toastSays(page, 'Đã lưu và áp dụng.');
    assert.equal((await host.state()).autostart, true);
    await page.click('#autostart');
    await until(async () => (await host.state()).autostart === false, 'autostart off');
    assert.equal(await host.read('config.toml'), was);
    // A refused change shows the reason and the real state again.
    await host.command('fail set_autostart Không ghi được khóa Run.');
    await page.click('#autostart');
    await toastSays(page, 'Không ghi được khóa Run.', true);
    await page.waitForFunction(() => document.getElementById('autostart').checked === false);
    await host.command('fail set_autostart');
  });

  test('addApp, the chips and the app cards', async () => {
    await host.set('running', ['chrome.exe', 'zalo.exe']);
    await showTab(page, 'apps');
    await page.waitForFunction(
      () => document.querySelectorAll('#running-chips .chip').length === 2,
    );
    const status = () => page.textContent('#app-status');

    await page.fill('#app-name', '  ');
    await page.click('#app-add');
    assert.equal(await status(), 'Nhập hoặc chọn tên ứng dụng, ví dụ zalo.exe.');
    await page.fill('#app-name', 'C:\\zalo');
    await page.press('#app-name', 'Enter');
    assert.equal(await status(), 'Nhập tên ứng dụng như zalo.exe.');

    await page.fill('#app-name', 'Zalo');
    await page.press('#app-name', 'Enter');
    await until(
      async () => JSON.stringify((await host.config())?.apps) === '{"zalo.exe":{}}',
      'the rule zalo.exe',
    );
    await page.waitForFunction(
      () => document.querySelectorAll('#running-chips .chip').length === 1,
    );
    assert.equal(await page.textContent('#running-chips .chip'), 'chrome.exe');
    assert.equal(await page.textContent('#apps-count'), 'Cài đặt riêng · 1');
    assert.equal(await page.inputValue('#app-name'), '');
    await page.fill('#app-name', 'zalo');
    await page.click('#app-add');
    assert.equal(await status(), 'zalo.exe đã có trong danh sách.');

    await page.click('#running-chips .chip');
    await until(
      async () => Object.keys((await host.config()).apps).join() === 'chrome.exe,zalo.exe',
      'the chip added chrome.exe',
    );
    // No chip left: the empty row takes no room, so it leaves no gap of its own.
    await page.waitForFunction(
      () => document.querySelectorAll('#running-chips .chip').length === 0,
    );
    assert.equal(
      await page.evaluate(() => document.getElementById('running-chips').getClientRects().length),
      0,
    );

    const card = page.getByRole('group', {name: 'zalo.exe'});
    const field = (label) => card.locator('label', {hasText: label}).locator('select');
    const rule = async () => (await host.config()).apps['zalo.exe'];
    for (const [label, option, want] of [
      ['Kiểu gõ', 'vni', {method: 'vni'}],
      ['Mirtel', 'false', {enabled: false, method: 'vni'}],
      ['Khi vào ứng dụng', 'true', {enabled: false, method: 'vni', vietnamese: true}],
      ['Kiểu gõ', '', {enabled: false, vietnamese: true}],
      ['Mirtel', '', {vietnamese: true}],
    ]) {
      await field(label).focus();
      await field(label).selectOption(option);
      await until(
        async () => JSON.stringify(await rule()) === JSON.stringify(want),
        `${label} → ${JSON.stringify(want)}`,
      );
      // The redraw keeps the focus on the same select of the same card.
      await page.waitForFunction(
        (l) => document.activeElement.closest('label')?.textContent.startsWith(l),
        label,
      );
    }
    await page.waitForFunction(() =>
      document.querySelector('[aria-label="zalo.exe"]').textContent.includes('Tiếng Việt'),
    );
    await card.getByRole('button', {name: 'Xóa cài đặt riêng của zalo.exe'}).click();
    await until(
      async () => Object.keys((await host.config()).apps).join() === 'chrome.exe',
      'zalo.exe removed',
    );
  });
});
