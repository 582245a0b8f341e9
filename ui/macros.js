// The Gõ tắt tab's table editor: rows saved whenever a box is left after a change,
// unfinished rows kept in the page only, a row whose key must be fixed holding the
// focus, imports merged, and reloads from the view that never wipe what the user is
// editing. It uses what app.js shares (window.mirtelSettings) and gives it back
// renderMacroFile, applyMacroLock and wireMacros.
(function () {
  'use strict';

  const page = window.mirtelSettings;
  const {$, el, fill, invoke, errorText, modal, trashIcon} = page;

  let macroRows = [];
  let macrosDirty = false;
  let trapRow = null;
  let appColumnShown = null;
  let macrosDrawn = false;
  let macroDialog = null;

  const appKey = (row) => row.app.trim().toLowerCase();
  const isComplete = (row) => row.short.trim() !== '' && row.full !== '';
  const isPartial = (row) => (row.short.trim() === '') !== (row.full === '');
  const completeRows = () => macroRows.filter(isComplete).map((r) => [r.short, r.full, appKey(r)]);

  function macroKey(rows) {
    const list = rows.map((r) => [r[2].trim().toLowerCase(), r[0].trim().toLowerCase(), r[1]]);
    list.sort((a, b) => {
      const x = a[0] + '\t' + a[1];
      const y = b[0] + '\t' + b[1];
      return x < y ? -1 : x > y ? 1 : 0;
    });
    return JSON.stringify(list);
  }

  function tableBusy() {
    return macrosDirty || $('macro-table').contains(document.activeElement);
  }

  function showAppColumn() {
    return (
      !!(page.view && page.view.config.typing && page.view.config.typing.macros_per_app) ||
      macroRows.some((r) => appKey(r) !== '')
    );
  }

  function macroStatus(text, bad) {
    const status = $('macro-status');
    status.textContent = text;
    status.classList.toggle('error', !!bad);
  }

  function renderMacroFile() {
    const fileRows = page.view.macros || [];
    if (!tableBusy() && (!macrosDrawn || macroKey(fileRows) !== macroKey(completeRows()))) {
      const unfinished = macroRows.filter((r) => !isComplete(r));
      macroRows = fileRows
        .map((r) => ({short: r[0], full: r[1], app: r[2], tr: null, touched: false}))
        .concat(unfinished);
      renderMacros();
    } else if (appColumnShown !== showAppColumn()) {
      renderMacros();
    }
    if (page.view.macros_problem) macroStatus(page.view.macros_problem, true);
  }

  // Each box as tall as its text, wrapped lines counted, from 1 to 8 lines. A box not
  // laid out (its tab hidden) counts its line breaks until the table has its width,
  // when the frame's observer fits them all again. All boxes are set to one line
  // before any is measured, so that the table is laid out once, not once a box.
  function fitTextareas(boxes) {
    for (const box of boxes) box.rows = 1;
    const lines = boxes.map((box) => {
      const style = getComputedStyle(box);
      const line = parseFloat(style.lineHeight);
      if (box.clientWidth === 0 || !(line > 0)) return box.value.split('\n').length;
      const inner =
        box.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      return Math.round(inner / line);
    });
    boxes.forEach((box, i) => {
      box.rows = Math.min(8, Math.max(1, lines[i]));
    });
  }

  function fitTextarea(box) {
    fitTextareas([box]);
  }

  function fitAllTextareas() {
    fitTextareas(Array.from(document.querySelectorAll('#macro-body textarea')));
  }

  function renderMacros() {
    macrosDrawn = true;
    const filter = $('macro-filter').value.trim().toLowerCase();
    const shown = showAppColumn();
    appColumnShown = shown;
    $('macro-app-head').hidden = !shown;
    $('macro-table').classList.toggle('with-app', shown);
    const body = $('macro-body');
    body.replaceChildren();
    macroRows.forEach((row, index) => {
      const n = index + 1;
      const short = el('input', {
        class: 'cell-box mono',
        value: row.short,
        spellcheck: false,
        'aria-label': fill('Từ gõ tắt dòng {}', n),
      });
      const full = el('textarea', {
        class: 'cell-box',
        rows: 1,
        spellcheck: false,
        'aria-label': fill('Nội dung thay thế dòng {}', n),
      });
      full.value = row.full;
      const cells = [el('td', {class: 'col-key'}, [short]), el('td', {}, [full])];
      const boxes = [short, full];
      let app = null;
      if (shown) {
        app = el('input', {
          class: 'cell-box mono',
          value: row.app,
          placeholder: 'Tất cả',
          list: 'macro-apps',
          spellcheck: false,
          'aria-label': fill('Ứng dụng dòng {} (để trống: mọi ứng dụng)', n),
        });
        cells.push(el('td', {class: 'col-app'}, [app]));
        boxes.push(app);
      }
      const remove = el('button', {
        type: 'button',
        class: 'icon-btn',
        title: 'Xóa dòng',
        'aria-label': fill('Xóa dòng {}', n),
      });
      remove.append(trashIcon());
      cells.push(el('td', {class: 'col-del'}, [remove]));
      const tr = el('tr', {}, cells);
      row.tr = tr;
      const bind = (box, field) => {
        box.addEventListener('input', () => {
          row[field] = box.value;
          macrosDirty = true;
          if (box === full) fitTextarea(full);
        });
        box.addEventListener('change', () => saveMacros());
      };
      bind(short, 'short');
      bind(full, 'full');
      if (app) bind(app, 'app');
      remove.addEventListener('click', () => {
        macroRows = macroRows.filter((r) => r !== row);
        macrosDirty = true;
        renderMacros();
        saveMacros();
      });
      markRow(row);
      const visible =
        filter === '' ||
        row.short.toLowerCase().includes(filter) ||
        row.full.toLowerCase().includes(filter) ||
        appKey(row).includes(filter);
      tr.hidden = !visible;
      body.append(tr);
    });
    $('macro-empty').hidden = macroRows.length !== 0;
    $('macro-head').hidden = macroRows.length === 0;
    // No empty frame: its border would draw a stray line above the empty note.
    $('macro-table').closest('.table-frame').hidden = macroRows.length === 0;
    fitAllTextareas();
    page.applyLocks();
  }

  function markRow(row) {
    if (!row.tr) return;
    // While a row is trapped it is the only one marked.
    const invalid = trapRow ? row === trapRow : row.touched && isPartial(row);
    row.tr.classList.toggle('invalid', invalid);
  }

  function applyMacroLock() {
    const locked = !!(page.view && page.view.macros_problem);
    for (const c of document.querySelectorAll(
      '#macro-body input, #macro-body textarea, #macro-body button',
    )) {
      c.disabled = locked;
    }
    $('macro-add').disabled = locked;
    $('macro-import').disabled = locked;
  }

  const NOT_LETTERS = /[^\p{L}]/u;
  const BAD_APP = /[\s[\]\\/:*?"<>|]/;

  function macroProblem() {
    for (let i = 0; i < macroRows.length; i++) {
      const row = macroRows[i];
      const key = row.short.trim();
      if (key === '') continue;
      const app = appKey(row);
      if (BAD_APP.test(app)) {
        return {
          row: row,
          text: fill(
            'Tên ứng dụng “{}” không hợp lệ. Nhập tên như zalo.exe hoặc để trống để dùng chung.',
            app,
          ),
        };
      }
      if (NOT_LETTERS.test(key.toLowerCase())) {
        return {
          row: row,
          text: fill(
            'Từ gõ tắt “{}” chỉ được chứa chữ cái, không có số, dấu cách hay ký hiệu.',
            key,
          ),
        };
      }
      for (let j = 0; j < i; j++) {
        const other = macroRows[j];
        if (other.short.trim() === '') continue;
        if (appKey(other) === app && other.short.trim().toLowerCase() === key.toLowerCase()) {
          return {
            row: row,
            text: fill(
              'Từ gõ tắt “{}” đã có ở dòng {}{}. Đổi từ gõ tắt hoặc xóa dòng trùng.',
              key,
              j + 1,
              app ? fill(' (cùng ứng dụng {})', app) : '',
            ),
          };
        }
      }
    }
    return null;
  }

  async function saveMacros() {
    const problem = macroProblem();
    if (problem) {
      macrosDirty = true;
      macroStatus(problem.text + ' Chưa lưu.', true);
      reportMacroProblem(problem);
      return;
    }
    trapRow = null;
    macroRows.forEach((r) => {
      r.touched = true;
    });
    const partial = macroRows.filter(isPartial).length;
    try {
      await invoke('save_macros', {entries: completeRows()});
      macrosDirty = false;
      if (partial > 0) {
        macroStatus(
          fill(
            'Đã lưu các dòng đầy đủ. Còn {} dòng thiếu từ gõ tắt hoặc nội dung thay thế.',
            partial,
          ),
          true,
        );
      } else {
        macroStatus('Thay đổi được lưu và áp dụng ngay.', false);
      }
    } catch (e) {
      macrosDirty = true;
      macroStatus(errorText(e) + ' Chưa lưu.', true);
    }
    macroRows.forEach(markRow);
  }

  function reportMacroProblem(problem) {
    trapRow = problem.row;
    macroRows.forEach(markRow);
    $('macro-dialog-text').textContent = problem.text;
    macroDialog.open();
  }

  // The trapped row's boxes and delete button, or none when the trap is over.
  function trapped() {
    if (!trapRow) return null;
    if (!macroRows.includes(trapRow) || !trapRow.tr || !macroProblem()) {
      trapRow = null;
      macroRows.forEach(markRow);
      return null;
    }
    return Array.from(trapRow.tr.querySelectorAll('input, textarea, button'));
  }

  function focusShort() {
    const items = trapped();
    if (!items) return;
    items[0].focus();
    items[0].select();
  }

  function wireMacros() {
    const dialog = $('macro-dialog');
    macroDialog = modal(dialog);
    $('macro-dialog-ok').addEventListener('click', () => dialog.close());
    // At once, so that no key typed meanwhile goes nowhere, and again 30 ms later
    // if anything else moved the focus away on the close (never over keys typed
    // in the row since).
    dialog.addEventListener('close', () => {
      focusShort();
      setTimeout(() => {
        if (trapRow && trapRow.tr && !trapRow.tr.contains(document.activeElement)) focusShort();
      }, 30);
    });

    const table = $('macro-table');
    // A new width rewraps the expansions: shown the first time, or the window resized.
    let frameWidth = 0;
    new ResizeObserver(() => {
      const width = table.closest('.table-frame').clientWidth;
      if (width === frameWidth) return;
      frameWidth = width;
      if (width > 0) fitAllTextareas();
    }).observe(table.closest('.table-frame'));
    table.addEventListener('focusout', (e) => {
      if (dialog.open) return;
      const items = trapped();
      if (!items) return;
      if (e.relatedTarget && trapRow.tr.contains(e.relatedTarget)) return;
      items[0].focus();
    });
    document.addEventListener(
      'keydown',
      (e) => {
        if (e.key !== 'Tab' || dialog.open) return;
        const items = trapped();
        if (!items) return;
        const at = items.indexOf(document.activeElement);
        e.preventDefault();
        if (at < 0) items[0].focus();
        else if (e.shiftKey) items[Math.max(0, at - 1)].focus();
        else items[(at + 1) % items.length].focus();
        // Leaving a changed key saves it, which may open the dialog: the focus that
        // move gave the next box belongs to the dialog.
        if (dialog.open) macroDialog.open();
      },
      true,
    );
    document.addEventListener(
      'mousedown',
      (e) => {
        if (dialog.open) return;
        const items = trapped();
        if (!items) return;
        if (trapRow.tr.contains(e.target)) return;
        e.preventDefault();
        const problem = macroProblem();
        if (problem) reportMacroProblem(problem);
      },
      true,
    );

    $('macro-add').addEventListener('click', () => {
      $('macro-filter').value = '';
      const row = {short: '', full: '', app: '', tr: null, touched: false};
      macroRows.push(row);
      renderMacros();
      row.tr.querySelector('input').focus();
    });
    $('macro-filter').addEventListener('input', () => renderMacros());
    $('macro-import').addEventListener('click', async () => {
      let rows;
      try {
        rows = await invoke('import_macros');
      } catch (e) {
        macroStatus(errorText(e), true);
        return;
      }
      if (rows === null) return;
      for (const [short, full, app] of rows) {
        const key = short.trim().toLowerCase();
        const appName = app.trim().toLowerCase();
        const same = macroRows.find(
          (r) => r.short.trim().toLowerCase() === key && appKey(r) === appName,
        );
        if (same) same.full = full;
        else macroRows.push({short: short, full: full, app: app, tr: null, touched: false});
      }
      macrosDirty = true;
      renderMacros();
      await saveMacros();
      if (!$('macro-status').classList.contains('error')) {
        macroStatus(fill('Đã nhập {} mục; mục trùng dùng nội dung từ tệp.', rows.length), false);
      }
    });
    $('macro-export').addEventListener('click', async () => {
      const entries = completeRows();
      try {
        const path = await invoke('export_macros', {entries: entries});
        if (path !== null) macroStatus(fill('Đã xuất {} mục.', entries.length), false);
      } catch (e) {
        macroStatus(errorText(e), true);
      }
    });
  }

  page.macros = {render: renderMacroFile, applyLock: applyMacroLock, wire: wireMacros};
})();
