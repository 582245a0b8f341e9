// The settings page's structure: ids, roles, accessible names and texts as the user
// and a screen reader meet them, and the tabs from the keyboard.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {openSettings, settingsSuite, showTab} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

const TABS = [
  ['typing', 'Kiểu gõ'],
  ['macros', 'Gõ tắt'],
  ['apps', 'Ứng dụng'],
  ['keys', 'Phím tắt'],
  ['ai', 'AI'],
  ['account', 'Tài khoản'],
  ['about', 'Giới thiệu'],
];

// id -> the role and accessible name a screen reader gets (null: not checked), and
// the text shown at load (undefined: not checked).
const ELEMENTS = [
  ['nav', 'tablist', 'Mục cài đặt'],
  ['brand-version', null, null, 'Bộ gõ tiếng Việt · 0.1.3'],
  ['conflicts', 'region', 'Xung đột'],
  ['problem', 'alert', null],
  ['stale', 'alert', null],
  ['set-aside', 'alert', null],
  ['toast', 'status', null],
  ['try', 'textbox', 'Gõ thử'],
  ['try-out', 'status', null, 'Tiếng Việt'],
  ['always-en', 'textbox', 'Luôn giữ tiếng Anh Giữ nguyên từ tiếng Anh trong danh sách.'],
  ['always-vi', 'textbox', 'Luôn gõ tiếng Việt Giữ dấu tiếng Việt cho các từ trong danh sách.'],
  ['charset', 'combobox', 'Bảng mã Chọn theo phông chữ của tài liệu.'],
  ['autostart', 'checkbox', 'Khởi động cùng Windows Tự mở khi đăng nhập.'],
  ['trigger-shown', 'code', null, '/'],
  ['trigger', 'combobox', 'Phím mở gợi ý Chỉ có tác dụng ở đầu từ.'],
  ['macro-filter', 'searchbox', 'Tìm từ gõ tắt'],
  ['macro-add', 'button', 'Thêm gõ tắt'],
  ['macro-import', 'button', 'Nhập từ tệp…'],
  ['macro-export', 'button', 'Xuất ra tệp…'],
  ['macro-empty', null, null, 'Chưa có từ gõ tắt. Chọn “Thêm gõ tắt” để tạo.'],
  ['app-name', 'combobox', 'Tên ứng dụng'],
  ['app-add', 'button', 'Thêm'],
  ['app-refresh', 'button', 'Làm mới danh sách ứng dụng đang mở'],
  ['apps-count', null, null, 'Cài đặt riêng · 0'],
  [
    'app-empty',
    null,
    null,
    'Chưa có cài đặt riêng. Chọn ứng dụng ở trên hoặc nhập tên rồi bấm “Thêm”.',
  ],
  ['hotkeys', 'radiogroup', 'Phím đổi tiếng Việt/tiếng Anh'],
  ['keys-busy', 'alert', null],
  ['ai-shortcut', null, null, 'Ctrl + Alt + G'],
  ['src-cloud', 'radio', 'Mirtel Cloud Khuyên dùng Đăng nhập tài khoản Mirtel để dùng. Đăng nhập'],
  ['src-own', 'radio', 'Khóa API riêng Dùng khóa API riêng; phí sử dụng trả cho nhà cung cấp.'],
  ['cloud-state', 'status', null],
  ['own-url', 'textbox', 'Địa chỉ máy chủ'],
  ['own-key', null, 'Khóa API'],
  ['own-model', 'textbox', 'Mô hình AI'],
  ['own-test', 'button', 'Lưu và thử'],
  ['own-page', 'button', 'Lấy khóa ↗'],
  ['own-status', 'status', null],
  ['ai-allow', 'checkbox', null],
  ['account-body', null, null],
  [
    'run-level',
    null,
    null,
    'Thường · Muốn gõ trong ứng dụng có quyền quản trị, cài lại và chọn “Chạy Mirtel với quyền quản trị”.',
  ],
  ['update-status', 'status', null, 'Chọn “Kiểm tra ngay” để tìm bản mới.'],
  ['update-btn', 'button', 'Kiểm tra ngay'],
  ['feedback-text', 'textbox', 'Lỗi bạn gặp'],
  ['feedback-contact', 'textbox', 'Email nhận phản hồi (không bắt buộc)'],
  ['feedback-info', null, null, 'Gửi kèm: Mirtel 0.1.3 · Windows 11 23H2 (bản dựng 22631)'],
  ['feedback-send', 'button', 'Gửi báo lỗi'],
  ['feedback-status', 'status', null],
  ['open-notices', 'button', 'Xem giấy phép'],
  ['version', null, null, 'phiên bản 0.1.3'],
  ['macro-dialog', 'dialog', 'Chưa lưu được từ gõ tắt'],
  ['macro-dialog-ok', 'button', 'Sửa lại'],
];

// The accessible tree of the page as Chromium computes it (hidden parts left out).
async function axNodes(page) {
  const cdp = await page.context().newCDPSession(page);
  const {nodes} = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored);
}

const CONTROL_ROLES = new Set([
  'button',
  'textbox',
  'checkbox',
  'radio',
  'combobox',
  'searchbox',
  'switch',
  'tab',
  'spinbutton',
  'link',
  'slider',
]);

describe('settings page structure', {timeout: 60000}, () => {
  let page;
  let check;
  let close;

  before(async () => {
    ({page, check, close} = await openSettings(suite.browser, host));
    await page.waitForFunction(() => document.getElementById('try-out').textContent !== '');
  });

  after(async () => {
    await check();
    await close();
  });

  test('the document', async () => {
    assert.equal(await page.title(), 'Mirtel — Cài đặt');
    assert.equal(await page.getAttribute('html', 'lang'), 'vi');
    assert.ok(await page.evaluate(() => document.querySelector('img.logo').naturalWidth > 0));
  });

  test('the tabs and their panels', async () => {
    const rows = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#nav [role=tab]'), (b) => {
        const panel = document.getElementById(b.getAttribute('aria-controls'));
        return [
          b.id,
          b.textContent.trim(),
          panel.id,
          panel.getAttribute('role'),
          panel.getAttribute('aria-labelledby'),
          b.getAttribute('aria-selected'),
          panel.hidden,
        ];
      }),
    );
    assert.deepEqual(
      rows,
      TABS.map(([id, label], i) => [
        `tab-${id}`,
        label,
        id,
        'tabpanel',
        `tab-${id}`,
        i === 0 ? 'true' : 'false',
        i !== 0,
      ]),
    );
  });

  test('every element by id: role, name and text', async () => {
    for (const [id, role, name, shown] of ELEMENTS) {
      const el = page.locator(`#${id}`);
      assert.equal(await el.count(), 1, `#${id} exists once`);
      if (role !== null) {
        const ids = await page
          .getByRole(role, {includeHidden: true, ...(name ? {name, exact: true} : {})})
          .evaluateAll((els) => els.map((e) => e.id));
        assert.ok(
          ids.includes(id),
          `#${id} has role ${role}${name ? ` and name "${name}"` : ''} (found ${ids})`,
        );
      } else if (name !== null) {
        assert.equal(
          await page.locator(`#${id}`).evaluate((e) => e.labels[0].textContent.trim()),
          name,
        );
      }
      if (shown !== undefined) {
        await page
          .waitForFunction(
            ([i, t]) => document.getElementById(i).textContent.trim() === t,
            [id, shown],
            {timeout: 3000},
          )
          .catch(async () => {
            assert.equal((await el.textContent()).trim(), shown, `the text of #${id}`);
          });
      }
    }
    assert.equal(await page.getAttribute('#own-key', 'type'), 'password');
    assert.equal(await page.getAttribute('#try', 'value'), 'Tieengs Vieetj');
  });

  test('every control on every tab has an accessible name', async () => {
    await showTab(page, 'macros');
    await page.click('#macro-add'); // a table row has boxes and a delete button
    for (const [name] of TABS) {
      await showTab(page, name);
      const unnamed = (await axNodes(page))
        .filter((n) => CONTROL_ROLES.has(n.role?.value) && !(n.name?.value || '').trim())
        .map((n) => `${n.role.value}`);
      assert.deepEqual(unnamed, [], `unnamed controls on the ${name} tab`);
    }
    await showTab(page, 'macros');
    assert.deepEqual(
      await page
        .locator('#macro-body tr')
        .first()
        .locator('input, textarea, button')
        .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label'))),
      ['Từ gõ tắt dòng 1', 'Nội dung thay thế dòng 1', 'Xóa dòng 1'],
    );
    await page.click('#macro-body button');
    await showTab(page, 'typing');
  });

  test('the tabs from the keyboard: arrows, wrap, selection, tab index and a visible focus', async () => {
    await page.focus('#tab-typing');
    const state = () =>
      page.evaluate(() => ({
        focused: document.activeElement.id,
        selected: Array.from(
          document.querySelectorAll('[role=tab][aria-selected=true]'),
          (t) => t.id,
        ),
        zero: Array.from(document.querySelectorAll('[role=tab]'))
          .filter((t) => t.tabIndex === 0)
          .map((t) => t.id),
        shown: Array.from(document.querySelectorAll('[role=tabpanel]'))
          .filter((p) => !p.hidden)
          .map((p) => p.id),
      }));
    for (const [key, expected] of [
      ['ArrowDown', 'macros'],
      ['ArrowRight', 'apps'],
      ['ArrowUp', 'macros'],
      ['ArrowLeft', 'typing'],
      ['ArrowUp', 'about'],
      ['ArrowDown', 'typing'],
      ['ArrowLeft', 'about'],
      ['ArrowRight', 'typing'],
    ]) {
      await page.keyboard.press(key);
      assert.deepEqual(
        await state(),
        {
          focused: `tab-${expected}`,
          selected: [`tab-${expected}`],
          zero: [`tab-${expected}`],
          shown: [expected],
        },
        key,
      );
    }
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return [s.outlineStyle, s.outlineWidth, s.outlineOffset, s.outlineColor];
    });
    assert.deepEqual(ring, ['solid', '2px', '2px', 'rgb(196, 64, 31)']);
    // Tab leaves the tab list for the panel's first control, its focus drawn too.
    await page.keyboard.press('Tab');
    const next = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return [document.activeElement.closest('[role=tabpanel]')?.id, s.outlineStyle];
    });
    assert.deepEqual(next, ['typing', 'solid']);
  });
});
