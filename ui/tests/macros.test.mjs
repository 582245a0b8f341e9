// The macro table editor: rows saved when a box is left, partial rows kept in the
// page, the focus trap on a bad row, import, export, the unreadable-file lock and
// reloads that never wipe what the user is editing.
import {after, beforeEach, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {mkdirSync, readFileSync} from 'node:fs';
import {openSettings, settingsSuite, showTab} from './harness.mjs';

const suite = settingsSuite();
const {host} = suite;
const SHOTS = process.env.MIRTEL_SCREENSHOTS || 'build/native/screenshots';
mkdirSync(SHOTS, {recursive: true});

// The table as shown: [key, expansion, app or null when the column is hidden].
const rows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('#macro-body tr'), (tr) => {
      const boxes = Array.from(tr.querySelectorAll('input, textarea'), (b) => b.value);
      return boxes.length === 3 ? boxes : [...boxes, null];
    }),
  );
const invalidRows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('#macro-body tr'))
      .map((tr, i) => (tr.classList.contains('invalid') ? i + 1 : 0))
      .filter(Boolean),
  );
const status = (page) => page.textContent('#macro-status');
const box = (page, row, column) =>
  page
    .locator('#macro-body tr')
    .nth(row - 1)
    .locator('input, textarea')
    .nth(column);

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
    // Nor an empty frame, whose border would be a stray line above the note.
    assert.equal(await page.isVisible('.table-frame'), false);
  });

  test('the dialog from the keyboard and the mouse: it takes the focus, keeps it, gives it back', async () => {
    const focused = () =>
      page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    const dialogOpen = () => page.evaluate(() => document.getElementById('macro-dialog').open);
    // Back in the row's key box, all of it selected, the dialog closed.
    const backInKey = () =>
      page.waitForFunction(() => {
        const key = document.querySelector('#macro-body tr input');
        return (
          !document.getElementById('macro-dialog').open &&
          document.activeElement === key &&
          key.selectionStart === 0 &&
          key.selectionEnd === key.value.length
        );
      });
    await page.click('#macro-add');
    await page.keyboard.type('vn2');
    await page.keyboard.press('Tab'); // leaving the bad key opens it at once
    await page.waitForSelector('#macro-dialog[open]');
    assert.equal(await focused(), 'macro-dialog-ok');
    // Typing on as if in the expansion box: the letters go to the dialog, which
    // stays open with the focus (a space would press its button).
    await page.keyboard.type('Việt');
    for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.equal(await focused(), 'macro-dialog-ok', key);
      assert.equal(await dialogOpen(), true, key);
    }
    // Enter, Space and Escape each close it; the key is bad still, so a change
    // left with Tab opens it again.
    for (const [key, bad] of [
      ['Enter', 'a1'],
      ['Space', 'b1'],
      ['Escape', 'c1'],
    ]) {
      await page.keyboard.press(key);
      await backInKey();
      await page.keyboard.type(bad);
      await page.keyboard.press('Tab');
      await page.waitForSelector('#macro-dialog[open]');
      assert.equal(await focused(), 'macro-dialog-ok', `opened again after ${key}`);
    }
    await page.keyboard.press('Escape');
    await backInKey();
    // By the mouse: a press outside the row opens it on its button; a click on the
    // button gives the focus back to the key.
    await page.mouse.click(...(await center(page, '#macro-filter')));
    await page.waitForSelector('#macro-dialog[open]');
    assert.equal(await focused(), 'macro-dialog-ok');
    await page.click('#macro-dialog-ok');
    await backInKey();
    assert.equal(await host.read('macros.txt'), '');
  });

  test('round trip: rows saved as they are left, partial rows kept and counted, a reload shows the file', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\n');
    await addRow(page, 'ko'); // no expansion
    await page.waitForFunction(() =>
      document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'),
    );
    assert.equal(
      await status(page),
      'Đã lưu các dòng đầy đủ. Còn 1 dòng thiếu từ gõ tắt hoặc nội dung thay thế.',
    );
    assert.deepEqual(await invalidRows(page), [2]);
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\n');
    // A multi-line expansion keeps its lines; the box grows with them.
    await box(page, 2, 1).click();
    await page.keyboard.type('không\nnhé');
    await page.click('#macro-filter');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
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
    assert.equal(
      await page.textContent('#macro-dialog-text'),
      'Từ gõ tắt “vn2” chỉ được chứa chữ cái, không có số, dấu cách hay ký hiệu.',
    );
    await page.click('#macro-dialog-ok');
    await page.waitForFunction(
      () => document.activeElement === document.querySelector('#macro-body tr input'),
    );
    await page.keyboard.type('hn ');
    await page.keyboard.press('Tab');
    await page.keyboard.type('x');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Zalo.EXE');
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
    assert.equal(await host.read('macros.txt'), '[zalo.exe]\nhn\tx\n');
    await box(page, 1, 2).fill('zalo exe');
    await page.keyboard.press('Tab');
    await page.waitForSelector('#macro-dialog[open]');
    assert.equal(
      await page.textContent('#macro-dialog-text'),
      'Tên ứng dụng “zalo exe” không hợp lệ. Nhập tên như zalo.exe hoặc để trống để dùng chung.',
    );
    await page.keyboard.press('Escape');
    await page.waitForFunction(
      () => document.activeElement === document.querySelector('#macro-body tr input'),
    );
    await box(page, 1, 2).fill('zalo.exe');
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
    // Per-app off keeps the column while a row names an application.
    await page.click('[data-path="typing.macros_per_app"]');
    await page.waitForFunction(() => document.querySelector('#macro-app-head').hidden === false);
    assert.deepEqual(await rows(page), [['hn ', 'x', 'zalo.exe']]); // the table keeps what was typed
  });

  test('"vn" then "VN": the second row traps the focus until it is fixed', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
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
    const collapseKey2 = () =>
      page.evaluate(() =>
        document
          .querySelectorAll('#macro-body tr')[1]
          .querySelector('input')
          .setSelectionRange(0, 0),
      );
    const keyOfRow2Selected = () =>
      page.waitForFunction(() => {
        const key = document.querySelectorAll('#macro-body tr')[1].querySelector('input');
        return (
          document.activeElement === key &&
          key.selectionStart === 0 &&
          key.selectionEnd === key.value.length
        );
      });
    await collapseKey2();
    await page.keyboard.press('Escape');
    await keyOfRow2Selected();
    // Tab and Shift+Tab stay in the row.
    const focusedIndex = () =>
      page.evaluate(() =>
        Array.from(
          document
            .querySelectorAll('#macro-body tr')[1]
            .querySelectorAll('input, textarea, button'),
        ).indexOf(document.activeElement),
      );
    await page.keyboard.press('Tab');
    assert.equal(await focusedIndex(), 1);
    await page.keyboard.press('Tab');
    assert.equal(await focusedIndex(), 2); // the delete button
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
    await page.waitForFunction(
      () =>
        document.activeElement ===
        document.querySelectorAll('#macro-body tr')[1].querySelector('input'),
    );
    // Fixing the key saves and frees the focus.
    await page.keyboard.type('vnn');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() =>
      document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'),
    );
    await page.keyboard.type('việt nam');
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () =>
        document.getElementById('macro-status').textContent ===
        'Thay đổi được lưu và áp dụng ngay.',
    );
    assert.equal(await host.read('macros.txt'), 'vn\tViệt Nam\nvnn\tviệt nam\n');
    await page.click('#macro-filter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'macro-filter');
    // The same key for one application is no duplicate.
    assert.deepEqual(await invalidRows(page), []);
  });

  test('import merges by key and application; export counts the complete rows', async () => {
    await addRow(page, 'vn', 'Việt Nam');
    await host.set('import', [
      ['VN', 'Việt Nam mới', ''],
      ['hn', 'Hà Nội', ''],
      ['vn', 'Việt Nam (Zalo)', 'zalo.exe'],
    ]);
    await page.click('#macro-import');
    await page.waitForFunction(() =>
      document.getElementById('macro-status').textContent.startsWith('Đã nhập'),
    );
    assert.equal(await status(page), 'Đã nhập 3 mục; mục trùng dùng nội dung từ tệp.');
    assert.deepEqual(await rows(page), [
      ['vn', 'Việt Nam mới', ''],
      ['hn', 'Hà Nội', ''],
      ['vn', 'Việt Nam (Zalo)', 'zalo.exe'],
    ]);
    assert.equal(
      await host.read('macros.txt'),
      'hn\tHà Nội\nvn\tViệt Nam mới\n[zalo.exe]\nvn\tViệt Nam (Zalo)\n',
    );
    const path = join(host.dir, 'export.txt');
    await host.set('export_path', path);
    await page.click('#macro-export');
    await page.waitForFunction(
      () => document.getElementById('macro-status').textContent === 'Đã xuất 3 mục.',
    );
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
    await page.waitForFunction(() =>
      document.getElementById('macro-status').textContent.startsWith('Không đọc được'),
    );
    const state = await page.evaluate(() => ({
      boxes: Array.from(
        document.querySelectorAll('#macro-body input, #macro-body textarea, #macro-body button'),
      ).every((e) => e.disabled),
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
    await page.waitForFunction(() =>
      document.getElementById('macro-status').textContent.startsWith('Đã lưu các dòng'),
    );
    // Busy: the cursor is in the table.
    await box(page, 1, 1).focus();
    await host.write('macros.txt', 'hn\tHà Nội\n');
    await host.command('emit settings settings-changed');
    await page.evaluate(() => window.mirtelShell.invoke('get_view'));
    await page.waitForTimeout(100); // a redraw, if any, would have happened by now
    assert.deepEqual(await rows(page), [
      ['vn', 'Việt Nam', null],
      ['ko', '', null],
    ]);
    // Idle: the next change reloads, the partial row after the file's rows.
    await page.click('#macro-filter');
    await host.command('emit settings settings-changed');
    await page.waitForFunction(() => document.querySelector('#macro-body tr input').value === 'hn');
    assert.deepEqual(await rows(page), [
      ['hn', 'Hà Nội', null],
      ['ko', '', null],
    ]);
  });
});

async function center(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

// The table where the window is at its minimum (760), narrower still (480) and
// wide (1280): the expansion's column stays readable and its box shows the whole
// text, the header keeps to one line, nothing is cut.
describe('the macro table at three widths', {timeout: 120000}, () => {
  // Long enough to wrap at 1280 px, short enough for eight lines at 480 px.
  const LONG =
    'Thay đổi được lưu và áp dụng ngay cho mọi ứng dụng đang mở, kể cả khi cửa sổ cài đặt này đã đóng.';

  for (const width of [760, 480, 1280]) {
    test(`${width} px`, async () => {
      await host.write('config.toml', '[typing]\nmacros_per_app = true\n');
      await host.write('macros.txt', `ty\t${LONG}\\ndòng hai\n[zalo.exe]\ncc\tcảm ơn cả nhà\n`);
      const {page, check, close} = await openSettings(suite.browser, host, {width});
      await showTab(page, 'macros');
      // Measured as a user sees it: after the tab's first frame.
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      const measured = await page.evaluate(() => {
        const px = (v) => parseFloat(v);
        const frame = document.querySelector('.table-frame');
        const heads = Array.from(
          document.querySelectorAll('#macro-head th:not([hidden])'),
          (th) => {
            const s = getComputedStyle(th);
            return {
              text: th.textContent.trim(),
              width: th.getBoundingClientRect().width,
              lines: (th.clientHeight - px(s.paddingTop) - px(s.paddingBottom)) / px(s.lineHeight),
            };
          },
        );
        const expansions = Array.from(
          document.querySelectorAll('#macro-body textarea'),
          (field) => ({
            text: field.value,
            hidden: field.scrollHeight - field.clientHeight,
          }),
        );
        const boxes = Array.from(document.querySelectorAll('#macro-body input'), (field) => ({
          text: field.value,
          cut: field.scrollWidth - field.clientWidth,
        }));
        const filter = document.getElementById('macro-filter');
        const s = getComputedStyle(filter);
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = `${s.fontSize} ${s.fontFamily}`;
        return {
          heads,
          expansions,
          boxes,
          placeholderRoom:
            filter.clientWidth -
            px(s.paddingLeft) -
            px(s.paddingRight) -
            ctx.measureText(filter.placeholder).width,
          frameOverflow: frame.scrollWidth - frame.clientWidth,
          pageOverflow: document.documentElement.scrollWidth - window.innerWidth,
        };
      });
      const [key, expansion, app] = measured.heads;
      assert.deepEqual(
        measured.heads.map((h) => h.text),
        ['Từ gõ tắt', 'Nội dung thay thế', 'Ứng dụng', 'Xóa'],
      );
      for (const head of measured.heads)
        assert.ok(head.lines < 1.5, `${head.text}: ${head.lines} lines`);
      assert.ok(expansion.width >= 180, `the expansion column is ${expansion.width} px wide`);
      if (width === 1280) assert.deepEqual([key.width, app.width], [170, 170]);
      for (const field of measured.expansions)
        assert.ok(field.hidden <= 0, `${field.text}: ${field.hidden} px hidden`);
      assert.ok(
        measured.expansions.some((b) => b.text.startsWith(LONG)),
        JSON.stringify(measured.expansions),
      );
      for (const field of measured.boxes)
        assert.ok(field.cut <= 0, `${field.text}: ${field.cut} px cut`);
      assert.ok(
        measured.placeholderRoom >= 0,
        `the placeholder is cut by ${-measured.placeholderRoom} px`,
      );
      assert.ok(
        measured.frameOverflow <= 0 && measured.pageOverflow <= 0,
        JSON.stringify(measured),
      );
      await page.screenshot({
        path: join(SHOTS, `settings-macros-${width}-light.png`),
        fullPage: true,
      });
      await check();
      await close();
    });
  }
});
