// A settings page whose token the agent no longer takes (it opened the page anew,
// or started again) says so and goes on saying so, with every control disabled,
// whether the refusal comes on its event stream or on a command.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {openSettings, settingsSuite, showTab, until} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

const STALE =
  'Trang cài đặt này đã cũ: Mirtel đã mở trang cài đặt mới hoặc đã khởi động lại, nên không ' +
  'nhận thay đổi từ trang này nữa. Đóng trang này rồi mở lại: bấm chuột phải vào biểu tượng ' +
  'Mirtel cạnh đồng hồ Windows, chọn “Cài đặt…”.';

async function center(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

describe('a refused token', {timeout: 120000}, () => {
  // How the refusal reaches the page: its stream, reconnecting at once; or, with no
  // stream (a tab the browser put to sleep), the next command a click sends.
  const WAYS = [
    ['on the event stream', false],
    ['on a command', true],
  ];
  for (const [way, noStream] of WAYS) {
    test(way, async () => {
      // A token of its own for each page.
      [host.token] = await host.command('renew');
      const {page, problems, close} = await openSettings(suite.browser, host);
      if (noStream) await page.route('**/events?*', (route) => route.abort());
      // The start-up calls answered, so that the refusal comes where the test says.
      await page.waitForFunction(
        () =>
          document.getElementById('feedback-info').textContent !== 'Gửi kèm: —' &&
          document.getElementById('update-status').textContent !== '—' &&
          document.getElementById('ai-allow-text').textContent !== '' &&
          document.getElementById('cloud-state').childElementCount > 0,
      );
      const before = await host.read('config.toml');
      await host.command('revoke');
      if (noStream) {
        assert.equal(await page.isVisible('#stale'), false);
        await page.mouse.click(...(await center(page, '[data-path="typing.auto_restore"]')));
      }
      await page.waitForSelector('#stale:not([hidden])');
      assert.equal(await page.textContent('#stale'), STALE);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'stale');
      const enabled = () =>
        page.evaluate(() =>
          Array.from(document.querySelectorAll('main :is(input, select, textarea, button)'))
            .filter((c) => !c.disabled)
            .map((c) => c.id || c.outerHTML.slice(0, 60)),
        );
      assert.deepEqual(await enabled(), []);
      // Still said after a click and another tab; nothing saved, no passing toast.
      await page.mouse.click(...(await center(page, '[data-path="typing.telex_ext"]')));
      await showTab(page, 'macros');
      assert.equal(await page.isVisible('#stale'), true);
      assert.equal(
        await page.evaluate(() => document.getElementById('toast').classList.contains('show')),
        false,
      );
      assert.deepEqual(await enabled(), []);
      assert.equal(await host.read('config.toml'), before);
      // The refusals themselves are all the browser complains of.
      await until(() => problems.length > 0, 'the refusal in the console');
      assert.deepEqual(
        problems.filter((p) => !/status of 403/.test(p)),
        [],
      );
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      await close();
    });
  }
});
