// The macro table editor: rows saved when a box is left, partial rows kept in the
// page, the focus trap on a bad row, import, export, the unreadable-file lock and
// reloads that never wipe what the user is editing.
import {after, beforeEach, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {readFileSync} from 'node:fs';
import {openSettings, settingsSuite, showTab} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;

// The table as shown: [key, expansion, app or null when the column is hidden].
const rows = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#macro-body tr'), (tr) => {
  const boxes = Array.from(tr.querySelectorAll('input, textarea'), (b) => b.value);
  return boxes.length === 3 ? boxes : [...boxes, null];
}));
const invalidRows = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('#macro-body tr')).map((tr, i) => (tr.classList.contains('invalid') ? i + 1 : 0)).filter(Boolean));
const status = (page) => page.textContent('#macro-status');
const box = (page, row, column) => page.locator('#macro-body tr').nth(row - 1).locator('input, textarea').nth(column);

async function addRow(page, key, expansion) {
  await page.click('#macro-add');
  const n = await page.locator('#macro-body tr').count();
  await page.keyboard.type(key);
  await page.keyboard.press('Tab');
  if (expansion !== undefined) await page.keyboard.type(expansion);
  await page.keyboard.press('Tab');
  return n;
}

describe('macro table', {timeout: 120000}, () => {
  let page;
  let check;
  let close;

  beforeEach(async () => {
    await close?.();
    await host.write('macros.txt', '');
    await host.write('config.toml', '');
    ({page, check, close} = await openSettings(suite.browser, host));
    await showTab(page, 'macros');
  });

  after(async () => {
    await check();
    await close();
  });

  test('an empty file shows the empty note and no header', async () => {
    assert.equal(await page.isVisible('#macro-empty'), true);
    assert.equal(await page.isVisible('#macro-head'), false);
  });

  test('round trip: rows saved as they are left, partial rows kept and counted, a reload shows the file', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\n');
    await addRow(page, 'ko');  // no expansion
    await page.waitForFunction(() => document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'));
    assert.equal(await status(page), 'Đã lưu các dòng đầy đủ. Còn 1 dòng thiếu từ gõ tắt hoặc nội dung thay thế.');
    assert.deepEqual(await invalidRows(page), [2]);
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\n');
    // A multi-line expansion keeps its lines; the box grows with them.
    await box(page, 2, 1).click();
    await page.keyboard.type('không\nnhé');
    await page.click('#macro-filter');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    assert.equal(await box(page, 2, 1).getAttribute('rows'), '2');
    assert.deepEqual(await invalidRows(page), []);
    const file = await host.read('macros.txt');
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('html[data-ready="1"]');
    await showTab(page, 'macros');
    await page.waitForFunction(() => document.querySelectorAll('#macro-body tr').length === 2);
    const shown = await rows(page);
    assert.deepEqual(shown.map((r) => r[0]).sort(), ['ko', 'vn']);
    assert.equal(await host.read('macros.txt'), file);
    await check();
  });

  test('page checks: letters only, a trailing space trimmed, app names lower-cased', async () => {
    await page.click('[data-path="typing.macros_per_app"]');
    await page.waitForFunction(() => !document.getElementById('macro-app-head').hidden);
    await addRow(page, 'vn2');
    await page.waitForSelector('#macro-dialog[open]');
    assert.equal(await page.textContent('#macro-dialog-text'),
                 'Từ gõ tắt “vn2” chỉ được chứa chữ cái, không có số, dấu cách hay ký hiệu.');
    await page.click('#macro-dialog-ok');
    await page.waitForFunction(() => document.activeElement === document.querySelector('#macro-body tr input'));
    await page.keyboard.type('hn ');
    await page.keyboard.press('Tab');
    await page.keyboard.type('x');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Zalo.EXE');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    assert.equal(await host.read('macros.txt'), '[zalo.exe]\nhn\tx\n');
    await box(page, 1, 2).fill('zalo exe');
    await page.keyboard.press('Tab');
    await page.waitForSelector('#macro-dialog[open]');
    assert.equal(await page.textContent('#macro-dialog-text'),
                 'Tên ứng dụng “zalo exe” không hợp lệ. Nhập tên như zalo.exe hoặc để trống để dùng chung.');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement === document.querySelector('#macro-body tr input'));
    await box(page, 1, 2).fill('zalo.exe');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    // Per-app off keeps the column while a row names an application.
    await page.click('[data-path="typing.macros_per_app"]');
    await page.waitForFunction(() => document.querySelector('#macro-app-head').hidden === false);
    assert.deepEqual(await rows(page), [['hn ', 'x', 'zalo.exe']]);  // the table keeps what was typed
  });

  test('"vn" then "VN": the second row traps the focus until it is fixed', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    // Leaving the key box already finds the duplicate.
    await addRow(page, 'VN');
    await page.waitForSelector('#macro-dialog[open]');
    const problem = 'Từ gõ tắt “VN” đã có ở dòng 1. Đổi từ gõ tắt hoặc xóa dòng trùng.';
    assert.equal(await page.textContent('#macro-dialog-text'), problem);
    assert.equal(await status(page), problem + ' Chưa lưu.');
    assert.deepEqual(await invalidRows(page), [2]);
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\n');

    // Escape closes the dialog; the cursor lands in the row's key, all selected. The
    // page moves it there a moment after the dialog closes: the key's selection is
    // collapsed first so that the wait sees that move, not the dialog's own focus
    // return, and no late move lands in the middle of the next keys.
    const collapseKey2 = () => page.evaluate(() =>
      document.querySelectorAll('#macro-body tr')[1].querySelector('input').setSelectionRange(0, 0));
    const keyOfRow2Selected = () => page.waitForFunction(() => {
      const key = document.querySelectorAll('#macro-body tr')[1].querySelector('input');
      return document.activeElement === key && key.selectionStart === 0 && key.selectionEnd === key.value.length;
    });
    await collapseKey2();
    await page.keyboard.press('Escape');
    await keyOfRow2Selected();
    // Tab and Shift+Tab stay in the row.
    const focusedIndex = () => page.evaluate(() =>
      Array.from(document.querySelectorAll('#macro-body tr')[1].querySelectorAll('input, textarea, button')).indexOf(document.activeElement));
    await page.keyboard.press('Tab');
    assert.equal(await focusedIndex(), 1);
    await page.keyboard.press('Tab');
    assert.equal(await focusedIndex(), 2);  // the delete button
    await page.keyboard.press('Tab');
    assert.equal(await focusedIndex(), 0);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedIndex(), 0);
    // A press outside the row does nothing but show the dialog again.
    await page.mouse.click(...(await center(page, '#macro-filter')));
    await page.waitForSelector('#macro-dialog[open]');
    await collapseKey2();
    await page.click('#macro-dialog-ok');
    await keyOfRow2Selected();
    // Another row's box cannot take the focus either.
    await box(page, 1, 0).focus();
    await page.waitForFunction(() => document.activeElement === document.querySelectorAll('#macro-body tr')[1].querySelector('input'));
    // Fixing the key saves and frees the focus.
    await page.keyboard.type('vnn');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'));
    await page.keyboard.type('việt nam');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Thay đổi được lưu và áp dụng ngay.');
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\nvnn\tviệt nam\n');
    await page.click('#macro-filter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'macro-filter');
    // The same key for one application is no duplicate.
    assert.deepEqual(await invalidRows(page), []);
  });

  test('import merges by key and application; export counts the complete rows', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await host.set('import', [['VN', 'Việt Nam mới', ''], ['hn', 'Hà Nội', ''], ['vn', 'Việt Nam (Zalo)', 'zalo.exe']]);
    await page.click('#macro-import');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent.startsWith('Đã nhập'));
    assert.equal(await status(page), 'Đã nhập 3 mục; mục trùng dùng nội dung từ tệp.');
    assert.deepEqual(await rows(page), [['vn', 'Việt Nam mới', ''], ['hn', 'Hà Nội', ''],
                                        ['vn', 'Việt Nam (Zalo)', 'zalo.exe']]);
    assert.equal(await host.read('macros.txt'), 'hn\tHà Nội\nvn\tViệt Nam mới\n[zalo.exe]\nvn\tViệt Nam (Zalo)\n');
    const path = join(host.dir, 'export.txt');
    await host.set('export_path', path);
    await page.click('#macro-export');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent === 'Đã xuất 3 mục.');
    assert.equal(readFileSync(path, 'utf8'), await host.read('macros.txt'));
    // A cancelled dialog says nothing.
    await host.set('import', null);
    await page.click('#macro-import');
    assert.equal(await status(page), 'Đã xuất 3 mục.');
  });

  test('an unreadable macros file locks editing, adding and importing', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await host.write('macros.txt', 'a line without a tab\n');
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent.startsWith('Không đọc được'));
    const state = await page.evaluate(() => ({
      boxes: Array.from(document.querySelectorAll('#macro-body input, #macro-body textarea, #macro-body button')).every((e) => e.disabled),
      add: document.getElementById('macro-add').disabled,
      import: document.getElementById('macro-import').disabled,
      filter: document.getElementById('macro-filter').disabled,
      export: document.getElementById('macro-export').disabled,
    }));
    assert.deepEqual(state, {boxes: true, add: true, import: true, filter: false, export: false});
    assert.equal(await host.read('macros.txt'), 'a line without a tab\n');
  });

  test('a file changed elsewhere reloads an idle table, never a busy one; partial rows stay at the end', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await addRow(page, 'ko');
    await page.waitForFunction(() => document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'));
    // Busy: the cursor is in the table.
    await box(page, 1, 1).focus();
    await host.write('macros.txt', 'hn\tHà Nội\n');
    await host.command('emit settings settings-changed');
    await page.evaluate(() => window.mirtelShell.invoke('get_view'));
    await page.waitForTimeout(100);  // a redraw, if any, would have happened by now
    assert.deepEqual(await rows(page), [['vn', 'Việt Nam', null], ['ko', '', null]]);
    // Idle: the next change reloads, the partial row after the file's rows.
    await page.click('#macro-filter');
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => document.querySelector('#macro-body tr input').value === 'hn');
    assert.deepEqual(await rows(page), [['hn', 'Hà Nội', null], ['ko', '', null]]);
  });
});

async function center(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}
