// The page follows the agent: outside edits, locks, a file moved aside, conflicts,
// update states, tab requests, the typing preview and the report form.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {existsSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {openSettings, settingsSuite, showTab, streamLive, toastSays, until} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

describe('events', {timeout: 120000}, () => {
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

  const checkedMethod = () =>
    page.evaluate(() => document.querySelector('input[name=method]:checked')?.value);

  test('an outside edit redraws the page; a focused box keeps its text, radios follow', async () => {
    await page.focus('#always-en');
    await page.keyboard.type('nháp');
    await host.write(
      'config.toml',
      '[typing]\nmethod = "vni"\n[english]\nalways_english = ["box"]\n' +
        'always_vietnamese = ["thank", "you"]\n',
    );
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => document.getElementById('always-vi').value === 'thank, you');
    assert.equal(await checkedMethod(), 'vni');
    assert.equal(await page.inputValue('#always-en'), 'nháp');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'always-en');
    // The radio group is redrawn even while it has the focus.
    await page.focus('input[name=method][value=vni]');
    await host.write('config.toml', '[typing]\nmethod = "viqr"\n');
    await host.command('emit settings settings-changed');
    await page.waitForFunction(
      () => document.querySelector('input[name=method]:checked')?.value === 'viqr',
    );
  });

  test('locks: read-only file, a method without Telex, commands off', async () => {
    const telexExt = '[data-path="typing.telex_ext"]';
    await page.waitForFunction((s) => document.querySelector(s).disabled, telexExt); // viqr
    // A file of a newer version: a file that does not parse would be moved aside by
    // the first command that loads the settings in force.
    await host.write('config.toml', 'schema_version = 99\n');
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => !document.getElementById('problem').hidden);
    assert.match(
      await page.textContent('#problem'),
      /^File .*config\.toml đang lỗi — sửa hoặc xóa file đó rồi mở lại cửa sổ\.$/,
    );
    const disabled = () =>
      page.evaluate(() => ({
        bound: Array.from(document.querySelectorAll('[data-path]')).every((e) => e.disabled),
        radios: Array.from(document.querySelectorAll('[data-kind=radio] input')).every(
          (e) => e.disabled,
        ),
        app:
          document.getElementById('app-name').disabled &&
          document.getElementById('app-add').disabled,
        free: [
          'autostart',
          'update-btn',
          'feedback-send',
          'ai-allow',
          'src-cloud',
          'open-notices',
        ].filter((id) => document.getElementById(id).disabled),
      }));
    assert.deepEqual(await disabled(), {bound: true, radios: true, app: true, free: []});

    await host.write(
      'config.toml',
      '[typing]\nmethod = "telex"\n[commands]\nenabled = false\ntrigger = ";"\n',
    );
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => document.getElementById('problem').hidden);
    assert.equal(await page.isDisabled(telexExt), false);
    assert.equal(await page.isDisabled('#trigger'), true);
    assert.equal(await page.textContent('#trigger-shown'), ';');
    assert.equal(await page.isDisabled('#charset'), false);
  });

  test('busy shortcuts and the conflict banners', async () => {
    await host.set('busy_shortcuts', ['ctrl+alt+g', 'alt+shift+f2']);
    await host.set('elevated', true);
    await host.command('emit settings settings-changed');
    await page.waitForFunction(
      () =>
        document.getElementById('run-level').textContent ===
        'Quản trị · Gõ được trong ứng dụng chạy quyền quản trị.',
    );
    await page.waitForFunction(() => !document.getElementById('keys-busy').hidden);
    assert.equal(
      await page.textContent('#keys-busy'),
      'Phím tắt Ctrl+Alt+G, Alt+Shift+F2 đang được ứng dụng khác sử dụng. Chọn tổ hợp khác.',
    );

    await host.set('conflicts', [
      {
        id: 'ime',
        title: 'Bộ gõ khác đang bật',
        detail: 'Một bộ gõ khác đang chạy.',
        action: 'Tắt bộ gõ kia',
      },
      {
        id: 'autocorrect',
        title: 'Tự sửa chính tả',
        detail: 'Windows tự sửa chữ.',
        action: 'Tắt tự sửa',
      },
    ]);
    await host.command('emit settings conflicts-changed');
    await page.waitForFunction(
      () => document.querySelectorAll('#conflicts .conflict').length === 2,
    );
    assert.equal(await page.textContent('#conflicts .conflict-title'), '⚠ Bộ gõ khác đang bật');
    await page.getByRole('button', {name: 'Tắt bộ gõ kia'}).click();
    await toastSays(page, 'Đã tắt xung đột.');
    await page.waitForFunction(
      () => document.querySelectorAll('#conflicts .conflict').length === 1,
    );
    await host.command('fail fix_conflict Không tắt được.');
    await page.getByRole('button', {name: 'Tắt tự sửa'}).click();
    await toastSays(page, 'Không tắt được.', true);
    await host.command('fail fix_conflict');
    await host.set('conflicts', []);
    await host.command('emit settings conflicts-changed');
    await page.waitForFunction(() => document.getElementById('conflicts').hidden);
  });

  test('update states drive the line and the button', async () => {
    await showTab(page, 'about');
    const look = () =>
      page.evaluate(() => {
        const b = document.getElementById('update-btn');
        return [
          document.getElementById('update-status').textContent,
          b.textContent,
          b.disabled,
          b.hidden,
          b.classList.contains('primary'),
        ];
      });
    for (const [status, want] of [
      [{state: 'checking'}, ['Đang kiểm tra…', 'Kiểm tra ngay', true, false, false]],
      [
        {state: 'up-to-date'},
        ['Mirtel 0.1.3 là bản mới nhất.', 'Kiểm tra ngay', false, false, false],
      ],
      [
        {state: 'available', version: '0.2.0', notes: 'Sửa lỗi.'},
        ['Có bản 0.2.0. Sửa lỗi.', 'Cập nhật', false, false, true],
      ],
      [
        {state: 'available', version: '0.2.0', notes: ''},
        ['Có bản 0.2.0.', 'Cập nhật', false, false, true],
      ],
      [
        {state: 'downloading', percent: 40},
        ['Đang tải bản mới… 40%', 'Kiểm tra ngay', true, false, false],
      ],
      [
        {state: 'failed', message: 'Không tải được bản mới.'},
        ['Không tải được bản mới.', 'Kiểm tra ngay', false, false, false],
      ],
      [
        {state: 'off', reason: 'Bản build này không có khóa cập nhật (bản phát triển).'},
        [
          'Bản build này không có khóa cập nhật (bản phát triển).',
          'Kiểm tra ngay',
          false,
          true,
          false,
        ],
      ],
      [
        {state: 'idle'},
        ['Chọn “Kiểm tra ngay” để tìm bản mới.', 'Kiểm tra ngay', false, false, false],
      ],
    ]) {
      await host.set('update', status);
      await host.command('emit settings update-changed');
      await until(
        async () => JSON.stringify(await look()) === JSON.stringify(want),
        `${status.state}: ${JSON.stringify(want)}`,
      );
    }
    // A check from the button shows its reply.
    await host.set('check_result', {state: 'available', version: '0.3.0', notes: ''});
    await page.click('#update-btn');
    await until(async () => (await look())[0] === 'Có bản 0.3.0.', 'the check result');
    // A check that fails is shown, and the button works again once the status says so.
    await host.set('update', {state: 'idle'});
    await host.command('emit settings update-changed');
    await host.command('fail check_update Không kiểm tra được bản mới.');
    await host.set('update', {state: 'failed', message: 'Không kiểm tra được bản mới.'});
    await page.click('#update-btn');
    await toastSays(page, 'Không kiểm tra được bản mới.', true);
    await until(
      async () =>
        JSON.stringify(await look()) ===
        JSON.stringify(['Không kiểm tra được bản mới.', 'Kiểm tra ngay', false, false, false]),
      'the button enabled again',
    );
    await host.command('fail check_update');
  });

  test('open-tab shows the asked tab; "about:feedback" puts the cursor in the report box', async () => {
    await showTab(page, 'typing');
    await host.command('tab about:feedback');
    await host.command('emit settings open-tab');
    await page.waitForFunction(() => document.activeElement.id === 'feedback-text');
    assert.equal(await page.getAttribute('#tab-about', 'aria-selected'), 'true');
    await host.command('tab ai');
    await host.command('emit settings open-tab');
    await page.waitForFunction(() => !document.getElementById('ai').hidden);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-ai');
  });

  test('a tab asked for before the window opened is shown at start-up', async () => {
    await host.command('tab about:feedback');
    const second = await openSettings(suite.browser, host);
    await second.page.waitForFunction(() => document.activeElement.id === 'feedback-text');
    assert.equal(await second.page.getAttribute('#tab-about', 'aria-selected'), 'true');
    assert.deepEqual(await second.page.evaluate(() => window.mirtelShell.invoke('take_tab')), null);
    await second.check();
    await second.close();
  });

  test('the preview types through the stored method', async () => {
    await showTab(page, 'typing');
    await host.write('config.toml', '');
    await host.command('emit settings settings-changed');
    await page.fill('#try', 'Tieengs Vieetj');
    await page.waitForFunction(
      () => document.getElementById('try-out').textContent === 'Tiếng Việt',
    );
    await page.click('label.choice:has(input[value="vni"])');
    await until(async () => (await host.config())?.typing.method === 'vni', 'vni saved');
    await page.fill('#try', 'Tie61ng Vie65t');
    await page.waitForFunction(
      () => document.getElementById('try-out').textContent === 'Tiếng Việt',
    );
  });

  test('the report form', async () => {
    await showTab(page, 'about');
    await host.calls();
    await page.fill('#feedback-text', '   ');
    await page.click('#feedback-send');
    assert.equal(await page.textContent('#feedback-status'), 'Nhập mô tả lỗi trước khi gửi.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'feedback-text');
    assert.deepEqual(
      (await host.calls()).filter((c) => c.command === 'send_feedback'),
      [],
    );
    await page.fill('#feedback-text', ' Gõ trong Excel mất dấu. ');
    await page.fill('#feedback-contact', 'ban@example.com');
    await page.click('#feedback-send');
    await page.waitForFunction(
      () => document.getElementById('feedback-status').textContent === 'Đã gửi báo lỗi số 17.',
    );
    assert.equal(await page.inputValue('#feedback-text'), '');
    assert.equal(await page.inputValue('#feedback-contact'), 'ban@example.com');
    const sent = (await host.calls()).filter((c) => c.command === 'send_feedback');
    assert.deepEqual(sent, [
      {command: 'send_feedback', text: ' Gõ trong Excel mất dấu. ', contact: 'ban@example.com'},
    ]);
  });

  test('a config.toml that does not load is moved aside and told until read or loaded again', async () => {
    const file = join(host.dir, 'config.toml');
    const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const told = (copy) =>
      new RegExp(
        `^Cấu hình ${escaped(file)} hỏng \\(.+\\); dùng mặc định, ` +
          `bản hỏng lưu ở ${escaped(copy)}$`,
      );
    const shown = () => page.evaluate(() => !document.getElementById('set-aside').hidden);
    await streamLive(page, host); // an earlier test opened a second page
    // A typo while the page is open; the agent's watcher moves the file aside.
    await host.write('config.toml', '[typing\nmethod = "vni"\n');
    await host.command('reload');
    await page.waitForFunction(() => !document.getElementById('set-aside').hidden);
    assert.match(await page.textContent('#set-aside-text'), told(`${file}.bad-1`));
    assert.equal(readFileSync(`${file}.bad-1`, 'utf8'), '[typing\nmethod = "vni"\n');
    assert.equal(existsSync(file), false);
    // The defaults are shown, and may be changed: no read-only banner.
    assert.equal(await page.isVisible('#problem'), false);
    assert.equal(await page.isDisabled('[data-path="typing.auto_restore"]'), false);
    // A page opened later tells it too, until the user has read it.
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('html[data-ready="1"]');
    assert.equal(await shown(), true);
    await page.focus('#set-aside-dismiss');
    await page.keyboard.press('Enter');
    assert.equal(await shown(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-typing');
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('html[data-ready="1"]');
    assert.equal(await shown(), false);
    await streamLive(page, host);
    // Another file moved aside is another sentence: told again.
    await host.write('config.toml', 'typing = = 1\n');
    await host.command('reload');
    await page.waitForFunction(() => !document.getElementById('set-aside').hidden);
    assert.match(await page.textContent('#set-aside-text'), told(`${file}.bad-1-1`));
    // A file that loads ends it.
    await host.write('config.toml', '[typing]\nmethod = "viqr"\n');
    await host.command('reload');
    await page.waitForFunction(() => document.getElementById('set-aside').hidden);
    assert.equal(await checkedMethod(), 'viqr');
    await check();
  });
});
