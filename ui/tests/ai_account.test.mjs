// The AI and account tabs against fake AI keys and a fake account server.
import {after, before, beforeEach, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {openSettings, settingsSuite, showTab, toastSays, until} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

const picked = (page) =>
  page.evaluate(
    () => document.querySelector('[data-provider][aria-checked=true]')?.dataset.provider,
  );
const ownStatus = (page) =>
  page.evaluate(() => {
    const s = document.getElementById('own-status');
    return [
      s.textContent,
      s.classList.contains('ok') ? 'ok' : s.classList.contains('error') ? 'error' : 'plain',
    ];
  });
const withoutViews = (calls) =>
  calls.filter(
    (c) => !['get_view', 'ai_view', 'account_view', 'preview_typing'].includes(c.command),
  );

describe('AI tab', {timeout: 120000}, () => {
  let page;
  let check;
  let close;

  beforeEach(async () => {
    if (close) {
      await check();
      await close();
    }
    await host.write('config.toml', '');
    await host.set('keys', {});
    await host.command('after ai_set_key');
    ({page, check, close} = await openSettings(suite.browser, host));
    await showTab(page, 'ai');
    await page.waitForFunction(() => document.querySelector('[data-provider][aria-checked=true]'));
    await host.calls();
  });

  after(async () => {
    await check();
    await close();
  });

  test('the first own-key card: OpenAI after the cloud, else the chosen provider', async () => {
    assert.equal(await picked(page), 'openai');
    assert.equal(await page.isChecked('#src-cloud'), true);
    assert.equal(
      await page.textContent('#ai-allow-text'),
      'Khi chọn tác vụ, đoạn bôi đen được gửi qua Mirtel Cloud tới Anthropic (Claude). Mirtel không lưu đoạn chữ.',
    );
    await host.write('config.toml', '[ai]\nprovider = "gemini"\n');
    await page.reload({waitUntil: 'load'});
    await page.waitForFunction(
      () =>
        document.querySelector('[data-provider][aria-checked=true]')?.dataset.provider === 'gemini',
    );
    assert.equal(await page.isChecked('#src-own'), true);
    assert.equal(await page.getAttribute('#own-model', 'placeholder'), 'gemini-flash-latest');
    assert.equal(
      await page.textContent('#ai-allow-text'),
      'Khi chọn tác vụ, đoạn bôi đen được gửi thẳng tới Google (Gemini) bằng khóa API riêng, không qua máy chủ Mirtel.',
    );
  });

  test('a provider button under the cloud source changes the card only', async () => {
    await page.click('[data-provider="custom"]');
    await page.waitForFunction(() => !document.getElementById('own-url-row').hidden);
    assert.equal(await page.getAttribute('#own-key', 'placeholder'), 'Không bắt buộc');
    assert.equal(await page.isVisible('#own-page'), false);
    assert.deepEqual(withoutViews(await host.calls()), []);
    assert.equal((await host.config()).ai.provider, 'cloud');
  });

  test('"Lưu và thử": the steps in order, a redraw between them changes nothing', async () => {
    await host.command('after ai_set_key settings-changed');
    await page.fill('#own-key', '  sk-test-abcd9876  ');
    await page.fill('#own-model', ' gpt-5 ');
    await page.click('#own-test');
    await until(async () => (await ownStatus(page))[1] === 'ok', 'the success line');
    assert.deepEqual(await ownStatus(page), ['✓ Đã kết nối OpenAI (ChatGPT) · gpt-5', 'ok']);
    assert.deepEqual(withoutViews(await host.calls()), [
      {command: 'ai_set_key', provider: 'openai', key: 'sk-test-abcd9876'},
      {command: 'edit_config', path: ['ai', 'openai_model'], value: 'gpt-5'},
      {command: 'ai_test', provider: 'openai'},
      {command: 'edit_config', path: ['ai', 'provider'], value: 'openai'},
    ]);
    const stored = await host.config();
    assert.equal(stored.ai.provider, 'openai');
    assert.equal(stored.ai.openai_model, 'gpt-5');
    // The stored key is never shown: an empty password box, its tail as the placeholder.
    await page.waitForFunction(
      () => document.getElementById('own-key').placeholder === 'Đã lưu ••••9876',
    );
    assert.equal(await page.inputValue('#own-key'), '');
    assert.equal(await page.isChecked('#src-own'), true);
    // An empty key box leaves the stored key alone.
    await page.click('#own-test');
    await until(async () => (await ownStatus(page))[1] === 'ok', 'the second success');
    assert.deepEqual(
      withoutViews(await host.calls()).map((c) => c.command),
      ['edit_config', 'ai_test', 'edit_config'],
    );
    assert.equal((await host.state()).keys.openai, 'sk-test-abcd9876');
  });

  test('a step that fails before the key is stored keeps the typed key; a failed test keeps the source', async () => {
    await host.command('after edit_config settings-changed');
    await page.click('[data-provider="custom"]');
    await page.waitForFunction(() => !document.getElementById('own-url-row').hidden);
    await page.fill('#own-url', 'ftp://may-chu');
    await page.fill('#own-key', 'khoa-rieng');
    await page.click('#own-test');
    await until(async () => (await ownStatus(page))[1] === 'error', 'the error line');
    assert.match(
      (await ownStatus(page))[0],
      /^Địa chỉ «ftp:\/\/may-chu» không hợp lệ: ví dụ https:\/\/.* hoặc http:\/\/localhost:20128\/v1\.$/,
    );
    assert.equal(await page.inputValue('#own-key'), 'khoa-rieng');
    await host.command('emit settings settings-changed'); // a later redraw keeps it too
    await page.evaluate(() => window.mirtelShell.invoke('ai_view'));
    assert.equal(await page.inputValue('#own-key'), 'khoa-rieng');
    assert.equal(await page.isEnabled('#own-test'), true);
    assert.deepEqual(
      withoutViews(await host.calls()).map((c) => c.command),
      ['edit_config'],
    );

    await page.click('[data-provider="anthropic"]');
    await page.fill('#own-key', 'sk-ant-1');
    await host.command('fail ai_test Khóa API bị từ chối (401).');
    await page.click('#own-test');
    await until(async () => (await ownStatus(page))[1] === 'error', 'the failed test');
    assert.deepEqual(await ownStatus(page), ['Khóa API bị từ chối (401).', 'error']);
    assert.equal((await host.config()).ai.provider, 'cloud');
    await host.command('fail ai_test');
    await host.command('after edit_config');
  });

  test('the key tail is the placeholder, at most four characters', async () => {
    // A key too short for a tail shows none of its characters.
    await host.set('keys', {openai: 'abc', gemini: 'AIza-long-key-WXYZ'});
    await host.command('emit settings settings-changed');
    await page.waitForFunction(
      () => document.getElementById('own-key').placeholder === 'Đã lưu ••••••••',
    );
    await page.click('[data-provider="gemini"]');
    await page.waitForFunction(
      () => document.getElementById('own-key').placeholder === 'Đã lưu ••••WXYZ',
    );
    assert.equal(await page.inputValue('#own-key'), '');
    assert.equal(await page.getAttribute('#own-key', 'type'), 'password');
  });

  test('the consent switch saves the consent and shows the stored state', async () => {
    await page.click('#ai-allow');
    await until(async () => (await host.config())?.ai.send_allowed === true, 'consent saved');
    await page.waitForFunction(() => document.getElementById('ai-allow').checked);
    await host.command('fail ai_allow Không lưu được cấu hình.');
    await page.click('#ai-allow');
    await toastSays(page, 'Không lưu được cấu hình.', true);
    await page.waitForFunction(() => document.getElementById('ai-allow').checked);
    await host.command('fail ai_allow');
  });
});

describe('account tab', {timeout: 120000}, () => {
  let page;
  let check;
  let close;

  before(async () => {
    await host.set('signed_in', false);
    ({page, check, close} = await openSettings(suite.browser, host));
    await showTab(page, 'account');
    await page.waitForSelector('#account-email');
  });

  after(async () => {
    await check();
    await close();
  });

  test('sign in with a code: spaces dropped, five digits not sent', async () => {
    await host.calls();
    await page.press('#account-email', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'account-email');
    await page.fill('#account-email', ' an@example.com ');
    await page.press('#account-email', 'Enter');
    await toastSays(page, 'Đã gửi mã tới an@example.com.');
    await page.waitForFunction(() => document.activeElement.id === 'account-code');
    assert.equal(await page.textContent('#account-body button'), 'Gửi lại mã');
    assert.equal(await page.getAttribute('#account-code', 'autocomplete'), 'one-time-code');
    assert.equal(await page.getAttribute('#account-code', 'inputmode'), 'numeric');
    // Other tabs and redraws keep the code step.
    await showTab(page, 'typing');
    await showTab(page, 'account');
    await page.waitForSelector('#account-code');

    await page.fill('#account-code', '12345');
    await page.press('#account-code', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'account-code');
    await page.fill('#account-code', '123 45');
    await page.getByRole('button', {name: 'Đăng nhập', exact: true}).click();
    await page.waitForFunction(() => document.activeElement.id === 'account-code');
    await page.fill('#account-code', '');
    await page.keyboard.type('123 456');
    await page.press('#account-code', 'Enter');
    await toastSays(page, 'Đã đăng nhập.');
    await page.waitForFunction(
      () => document.querySelector('#account-body b')?.textContent === 'an@example.com',
    );
    assert.deepEqual(withoutViews(await host.calls()), [
      {command: 'account_start', email: 'an@example.com'},
      {command: 'account_verify', email: 'an@example.com', code: '123456'},
    ]);
    await showTab(page, 'ai');
    await page.waitForFunction(
      () => document.getElementById('cloud-state').textContent === '● Đã kết nối',
    );
  });

  test('a wrong code is a bad toast and the button works again', async () => {
    await host.set('signed_in', false);
    await host.set('account', null);
    await showTab(page, 'account');
    await page.waitForSelector('#account-email');
    await page.fill('#account-email', 'an@example.com');
    await page.press('#account-email', 'Enter');
    await page.waitForSelector('#account-code');
    await page.fill('#account-code', '000000');
    await page.press('#account-code', 'Enter');
    await toastSays(page, 'Mã không đúng hoặc đã hết hạn.', true);
    assert.equal(
      await page.getByRole('button', {name: 'Đăng nhập', exact: true}).isEnabled(),
      true,
    );
  });

  test('signed in without the account record; sign-out with a warning; the server line', async () => {
    await host.write('config.toml', '[account]\nserver = "https://thu.example.com"\n');
    await host.set('signed_in', true);
    await host.set('account', null);
    await host.set('account_problem', 'Không kết nối được máy chủ Mirtel.');
    await host.set('logout_refusal', 'Máy chủ chưa nhận được yêu cầu.');
    await showTab(page, 'typing');
    await showTab(page, 'account');
    await page.waitForFunction(() =>
      document
        .getElementById('account-body')
        .textContent.includes('Chưa tải được thông tin tài khoản.'),
    );
    assert.equal(
      await page.textContent('#account-body .banner'),
      'Không kết nối được máy chủ Mirtel.',
    );
    assert.equal(await page.textContent('#account-server'), 'Máy chủ thử nghiệm: thu.example.com');
    await host.set('account_problem', null);
    await page.getByRole('button', {name: 'Đăng xuất'}).click();
    await toastSays(page, 'Đã đăng xuất trên máy này, nhưng máy chủ chưa nhận được yêu cầu.', true);
    await page.waitForSelector('#account-email');
    assert.equal(await page.inputValue('#account-email'), '');
  });
});
