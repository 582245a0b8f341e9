// The AI popup page: the text that will be sent, the task menu, the streamed answer
// and what the user does with it. Everything comes from the agent (ai-open, ai-event,
// ai_view); every outside text goes in as text, never as markup.
(function () {
  'use strict';

  const shell = window.mirtelShell;
  const $ = (id) => document.getElementById(id);

  const GAP_TASKS = ['reply', 'expand'];
  const COMPARE_TASKS = ['fix', 'polite', 'shorter'];
  const MENU_WIDTH = 480;
  const KINDS = [
    ['spelling', 'Chính tả & ngữ pháp'],
    ['style', 'Câu chữ & văn phong'],
    ['structure', 'Bố cục & mạch lạc'],
  ];
  const NOTE_PLACEHOLDERS = {
    reply: 'Ý chính: còn hàng, giao mai, giảm 10%…',
    expand: 'Viết thành gì: email cho sếp, thông báo cho lớp…',
    feedback: 'Mục đích, người đọc: gửi khách hàng, đăng Facebook…',
  };
  // 24-unit line drawings, one path each.
  const ICONS = {
    fix: 'M5 12.5l4.5 4.5L19 7.5',
    polite: 'M4 20l4-1L19 8l-3-3L5 16l-1 4zM14 7l3 3',
    shorter: 'M4 12h6M7 9l3 3-3 3M20 12h-6M17 9l-3 3 3 3',
    'to-english':
      'M4 6h9M8.5 4v2M11 6c-1 4-3.5 7-6.5 8.5M6.5 9.5c1.5 2 3.5 3.5 5.5 4.5M13 20l4-9 4 9M14.5 17h5',
    'to-vietnamese':
      'M4 6h9M8.5 4v2M11 6c-1 4-3.5 7-6.5 8.5M6.5 9.5c1.5 2 3.5 3.5 5.5 4.5M13 20l4-9 4 9M14.5 17h5',
    summary: 'M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01',
    reply: 'M10 8L5 12.5l5 4.5M5 12.5h9a5 5 0 015 5V19',
    expand: 'M12 5v14M5 12h14',
    feedback: 'M5 5h14v10H10l-4 4v-4H5zM8.5 9h7M8.5 12h4.5',
  };

  let state = fresh();

  function fresh() {
    return {
      view: null,
      opened: null,
      selected: 0,
      running: false,
      last: null,
      answer: '',
      pending: null,
      note: '',
      cut: false,
      pieces: [],
      keep: [],
      feedback: null,
      picked: [],
      shown: null,
      task: null,
    };
  }

  const chars = (text) => Array.from(text || '').length;
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  const blank = (text) => !text || text.trim() === '';

  function quiet(promise) {
    promise.catch(function () {});
  }
  function count(action, n) {
    if (!(n > 0) || !state.last) return;
    const l = state.last;
    const task = l.compose !== undefined ? 'compose' : l.task || 'custom';
    quiet(shell.invoke('ai_count', {task: task, action: action, n: n}));
  }
  function size(width, height) {
    quiet(shell.invoke('ai_size', {width: width, height: height}));
  }
  function close() {
    quiet(shell.invoke('ai_close'));
  }
  // A copy the clipboard refused leaves the popup open and says so in the view's status.
  function copy(text, statusId) {
    shell.invoke('ai_copy', {text: text}).catch((e) => status(statusId, String(e), true));
  }
  const frames = () =>
    new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));

  function taskEntry(id) {
    const tasks = (state.view && state.view.tasks) || [];
    return tasks.find((t) => t.id === id) || {id: id, label: id, notes: false};
  }
  function chosen() {
    const list = (state.view && state.view.providers) || [];
    return list.find((p) => p.id === state.view.provider) || list[0] || {};
  }
  function sourceName() {
    const p = chosen();
    let text = p.label || '';
    if (p.id === 'custom' && p.server) text += ' ' + p.server;
    return text;
  }

  // Views.
  const VIEWS = ['menu', 'notes', 'setup', 'result', 'compare', 'feedback', 'compose'];
  function show(name) {
    const leaving = state.shown;
    VIEWS.forEach((v) => {
      $('view-' + v).hidden = v !== name;
    });
    state.shown = name;
    document.body.classList.toggle('comparing', name === 'compare');
    document.body.classList.toggle('menu', name === 'menu');
    $('hint').textContent = name === 'menu' ? '↑↓ chọn · Esc đóng' : 'Esc đóng';
    if ((leaving === 'result' || leaving === 'compare') && name !== leaving) headTask('');
    if (name !== 'menu' && name !== 'compare' && window.innerWidth < 500) size(540, 440);
  }
  function headTask(text) {
    $('head-task').textContent = text ? '· ' + text : '';
    $('head-task').hidden = !text;
  }
  function status(id, text, error) {
    const el = $(id);
    el.textContent = text ? '· ' + text : '';
    el.classList.toggle('error', !!error && !!text);
  }

  // Opening.
  shell.listen('ai-open', function (opened) {
    if (!opened || typeof opened !== 'object') return;
    open(opened);
  });

  async function open(opened) {
    state = fresh();
    state.opened = opened;
    document.body.classList.toggle('direct', !!opened.direct);
    document.body.classList.toggle('compose', opened.mode === 'compose');
    $('source-label').textContent = '';
    $('quote').classList.remove('open');
    $('quote').setAttribute('aria-expanded', 'false');
    $('free-input').value = '';
    headTask('');
    try {
      state.view = await shell.invoke('ai_view');
    } catch (e) {
      if (state.opened !== opened) return;
      setup('Lỗi', String(e), false);
      return;
    }
    if (state.opened !== opened) return;
    const text = opened.text || '';
    $('source-label').textContent =
      (opened.direct ? 'Đoạn gốc' : 'Sẽ gửi tới AI: đoạn đã chọn') +
      ' (' +
      grouped(chars(text)) +
      ' ký tự)';
    $('quote').textContent = text === '' ? '(chưa bôi đen chữ nào)' : text;
    const warning = $('source-warning');
    if (opened.too_long) {
      warning.textContent =
        'Đoạn chữ dài quá ' + grouped(opened.max_chars) + ' ký tự: bôi đen đoạn ngắn hơn.';
    } else if (opened.sensitive && opened.sensitive.length) {
      warning.textContent =
        'Đoạn chữ có ' + opened.sensitive.join(', ') + ': xem lại trước khi gửi.';
    } else {
      warning.textContent = '';
    }
    warning.hidden = warning.textContent === '';
    document.querySelectorAll('.source-name').forEach((el) => {
      el.textContent = sourceName();
    });
    if (setupNeeded()) return;
    if (opened.mode === 'compose') return showCompose('');
    if (opened.direct) return direct(opened.direct);
    showMenu();
  }

  function setupNeeded() {
    const opened = state.opened;
    const p = chosen();
    const rows = [
      [
        opened.mode !== 'compose' && blank(opened.text),
        'Chưa lấy được đoạn bôi đen',
        'Bôi đen lại đoạn chữ cần xử lý rồi bấm lần nữa. Nếu vẫn báo vậy, đoạn chữ trong ứng dụng này có thể không chép được.',
        false,
      ],
      [
        p.id === 'custom' && blank(p.base_url),
        'Chưa có địa chỉ máy chủ tùy chỉnh',
        'Nhập trong Cài đặt → AI địa chỉ của một máy chủ theo chuẩn OpenAI, ví dụ máy chủ chạy trên chính máy này: http://127.0.0.1:8080/v1.',
        true,
      ],
      [
        p.id === 'cloud' && !p.signed_in,
        'Chưa đăng nhập tài khoản Mirtel',
        'Mirtel Cloud chạy AI không cần khóa API: đăng nhập bằng địa chỉ email ở Cài đặt → Tài khoản.',
        true,
      ],
      [
        !!p.needs_key && !p.key_tail,
        'Chưa có khóa API của ' + (p.label || ''),
        'Menu AI dùng khóa API của chính bạn: tạo khóa ở trang của nhà cung cấp rồi dán vào Cài đặt → AI.',
        true,
      ],
      [
        !!p.has_model && blank(p.model),
        'Chưa có tên model của ' + (p.label || ''),
        'Nhập tên model trong Cài đặt → AI.',
        true,
      ],
      [
        !state.view.consented,
        'Chưa cho phép gửi đoạn chữ tới AI',
        'Bật "Cho phép gửi đoạn bôi đen tới AI" trong Cài đặt → AI. Chỉ cần bật một lần.',
        true,
      ],
    ];
    const row = rows.find((r) => r[0]);
    if (!row) return false;
    setup(row[1], row[2], row[3]);
    return true;
  }

  function setup(title, text, withSettings) {
    $('setup-title').textContent = title;
    $('setup-text').textContent = text;
    $('setup-settings').hidden = !withSettings;
    show('setup');
    (withSettings ? $('setup-settings') : $('setup-close')).focus();
  }

  // Task menu.
  function icon(id) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(ns, 'path');
    path.setAttribute('d', ICONS[id] || ICONS.expand);
    svg.appendChild(path);
    return svg;
  }

  function showMenu() {
    state.running = false;
    show('menu');
    const list = $('tasks');
    list.replaceChildren();
    state.view.tasks.forEach((task, i) => {
      const entry = document.createElement('div');
      entry.className = 'task';
      entry.setAttribute('role', 'option');
      entry.dataset.index = String(i);
      entry.appendChild(icon(task.id));
      const label = document.createElement('span');
      label.textContent = task.label;
      entry.appendChild(label);
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = String(i + 1);
      entry.appendChild(number);
      entry.addEventListener('mousemove', () => select(i));
      entry.addEventListener('click', () => runTask(task.id, null, false));
      list.appendChild(entry);
    });
    select(state.selected);
    list.focus();
    fitMenu();
  }
  function select(i) {
    state.selected = i;
    Array.from($('tasks').children).forEach((el, j) => {
      el.classList.toggle('selected', j === i);
      el.setAttribute('aria-selected', j === i ? 'true' : 'false');
    });
  }
  async function fitMenu() {
    const opened = state.opened;
    await frames();
    if (window.innerWidth !== MENU_WIDTH) {
      size(MENU_WIDTH, window.innerHeight);
      await frames();
    }
    if (state.shown !== 'menu' || state.opened !== opened) return;
    size(MENU_WIDTH, Math.ceil($('free').getBoundingClientRect().bottom + 12));
  }
  $('free').addEventListener('submit', function (e) {
    e.preventDefault();
    const text = $('free-input').value.trim();
    if (text !== '') runRequest(text);
  });

  function menuKey(e) {
    if (document.activeElement === $('free-input')) return false;
    const n = state.view.tasks.length;
    const moves = {ArrowDown: 2, ArrowUp: -2, ArrowRight: 1, ArrowLeft: -1};
    if (moves[e.key] !== undefined) {
      select((((state.selected + moves[e.key]) % n) + n) % n);
      return true;
    }
    if (e.key === 'Enter') {
      runTask(state.view.tasks[state.selected].id, null, false);
      return true;
    }
    if (/^[1-9]$/.test(e.key) && Number(e.key) <= n) {
      runTask(state.view.tasks[Number(e.key) - 1].id, null, false);
      return true;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      $('free-input').focus(); // the key itself then types there
      return false;
    }
    return false;
  }

  // Running.
  function runTask(id, notes, fromNotes) {
    if (state.opened.too_long) return;
    const task = taskEntry(id);
    if (task.notes && !fromNotes && notes === null) {
      state.pending = id;
      $('notes-title').textContent = task.label;
      $('notes-input').placeholder = NOTE_PLACEHOLDERS[id] || '';
      $('notes-input').value = '';
      $('notes-go').textContent = id === 'feedback' ? 'Góp ý' : 'Viết';
      show('notes');
      $('notes-input').focus();
      return;
    }
    start({task: id, request: notes});
  }
  function runRequest(text) {
    if (state.opened.too_long) return;
    start({task: null, request: text});
  }
  $('notes-form').addEventListener('submit', function (e) {
    e.preventDefault();
    const notes = $('notes-input').value.trim();
    runTask(state.pending, notes === '' ? null : notes, true);
  });

  function resultView(title, replaceLabel, replaceShown, statusText) {
    $('result-title').textContent = title;
    $('replace-label').textContent = replaceLabel;
    $('replace').hidden = !replaceShown;
    $('answer').value = '';
    $('answer').readOnly = true;
    $('replace').disabled = true;
    $('copy').disabled = true;
    status('result-status', statusText, false);
    show('result');
    $('cancel').focus();
  }

  async function start(last) {
    state.last = last;
    state.task = last.task;
    state.answer = '';
    state.cut = false;
    state.note = '';
    state.running = true;
    const title = last.task ? taskEntry(last.task).label : '“' + last.request + '”';
    resultView(title, 'Thay thế', true, last.task === 'feedback' ? 'Đang đọc bài…' : 'Đang viết…');
    try {
      await shell.invoke('ai_run', {task: last.task, request: last.request || null});
    } catch (e) {
      state.running = false;
      status('result-status', String(e), true);
    }
  }

  async function compose(request) {
    if (blank(request) || state.running) return;
    state.last = {compose: request};
    state.task = null;
    state.answer = '';
    state.cut = false;
    state.running = true;
    resultView('Soạn với AI', 'Chèn', !!state.opened.insertable, 'Đang soạn…');
    try {
      await shell.invoke('ai_compose', {request: request});
    } catch (e) {
      state.running = false;
      status('result-status', String(e), true);
    }
  }

  shell.listen('ai-event', function (event) {
    if (!state.running || !event || typeof event !== 'object') return;
    if (event.kind === 'text') {
      state.answer += String(event.text);
      if (state.task !== 'feedback') {
        const box = $('answer');
        box.value = state.answer;
        box.scrollTop = box.scrollHeight;
      }
    } else if (event.kind === 'cut') {
      state.cut = true;
    } else if (event.kind === 'done') {
      finish();
    } else if (event.kind === 'error') {
      state.running = false;
      status('result-status', String(event.text), true);
      $('retry').focus();
    }
  });

  async function finish() {
    state.running = false;
    if (state.task === 'feedback') return showFeedback();
    if (COMPARE_TASKS.includes(state.task) && !blank(state.answer)) return showCompare();
    $('answer').value = state.answer;
    $('answer').readOnly = false;
    if (judge()) {
      ($('replace').hidden ? $('copy') : $('replace')).focus();
    } else {
      $('answer').focus();
    }
    if (state.cut) {
      try {
        const text = await shell.invoke('ai_warning', {original: '', answer: '', cut: true});
        if (text) status('result-status', text, true);
      } catch {
        // The cut stays unexplained.
      }
    }
  }

  const isCompose = () => !!state.last && state.last.compose !== undefined;

  // Whether the answer box holds a usable answer; sets the buttons and the status.
  function judge() {
    const text = $('answer').value;
    const gaps = GAP_TASKS.includes(state.task) ? text.match(/\[[^\]\n]+\]/g) || [] : [];
    const usable = !blank(text) && gaps.length === 0;
    $('replace').disabled = !usable;
    $('copy').disabled = !usable;
    $('replace').hidden = state.task === 'reply' || (isCompose() && !state.opened.insertable);
    if (gaps.length) {
      status(
        'result-status',
        'Còn chỗ trống: ' + gaps.join(', ') + '. Điền xong mới dùng được.',
        true,
      );
    } else if (isCompose() && (text.match(/\[[^\]\n]+\]/g) || []).length) {
      status(
        'result-status',
        'Xong · còn ' + text.match(/\[[^\]\n]+\]/g).length + ' chỗ [...] cần điền',
        false,
      );
    } else if (!blank(text)) {
      status('result-status', 'Xong — sửa được trước khi dùng', false);
    } else {
      status('result-status', 'AI không trả gì', true);
    }
    return usable;
  }
  $('answer').addEventListener('input', function () {
    if (!state.running && state.shown === 'result') judge();
  });

  function replaceResult() {
    const text = $('answer').value;
    if (state.running || blank(text) || $('replace').disabled || $('replace').hidden) return;
    count(isCompose() ? 'inserted' : 'replaced', 1);
    quiet(shell.invoke('ai_replace', {text: text, task: null}));
  }
  function retry() {
    count('retry', 1);
    const last = state.last;
    if (!last) return;
    if (last.compose !== undefined) return compose(last.compose);
    if (last.direct) return runTask(last.task, null, false);
    if (last.task) return runTask(last.task, last.request || '', true);
    return runRequest(last.request);
  }
  $('replace').addEventListener('click', replaceResult);
  $('copy').addEventListener('click', function () {
    count('copied', 1);
    copy($('answer').value, 'result-status');
  });
  $('retry').addEventListener('click', retry);
  $('cancel').addEventListener('click', close);
  $('back').addEventListener('click', function () {
    quiet(shell.invoke('ai_cancel'));
    state.running = false;
    if (isCompose()) {
      showCompose(state.last.compose);
    } else {
      showMenu();
    }
  });

  // Direct answers from the AI bar.
  function direct(d) {
    state.note = d.warning || '';
    if (d.answer === null || d.answer === undefined) return runTask(d.task, null, false);
    state.last = {task: d.task, direct: true};
    state.task = d.task;
    state.answer = d.answer;
    const note = state.note;
    if (COMPARE_TASKS.includes(d.task)) return showCompare();
    resultView(taskEntry(d.task).label, 'Thay thế', true, '');
    finish().then(function () {
      if (note) status('result-status', note, true);
    });
  }

  // Compare.
  function counts(piece) {
    return piece.changed && (!blank(piece.before) || !blank(piece.after));
  }
  async function showCompare() {
    const opened = state.opened;
    const task = state.task;
    const original = opened.text;
    const answer = state.answer;
    const label = taskEntry(task).label;
    $('compare-title').textContent = label;
    try {
      state.pieces = await shell.invoke('ai_pieces', {original: original, answer: answer});
    } catch {
      state.pieces = [{before: original, after: answer, changed: true}];
    }
    try {
      const note = await shell.invoke('ai_warning', {
        original: original,
        answer: answer,
        cut: state.cut,
      });
      if (note) state.note = note;
    } catch {
      // The bar's note stays.
    }
    if (state.opened !== opened) return;
    if (!state.note && !state.pieces.some(counts)) {
      quiet(shell.invoke('ai_nothing', {task: task}));
      return;
    }
    state.keep = state.pieces.map(() => true);
    $('new-label').textContent =
      task === 'fix' ? 'Bản mới · bấm chữ xanh để giữ chữ cũ' : 'Bản mới';
    drawPanes();
    compareStatus();
    show('compare');
    $('c-replace').focus();
    sizeCompare();
  }

  function drawPanes() {
    const task = state.task;
    const left = $('old-text');
    const right = $('new-text');
    left.replaceChildren();
    right.replaceChildren();
    const changedLength = state.pieces
      .filter((p) => p.changed)
      .reduce((n, p) => n + p.after.length, 0);
    if ((task === 'polite' || task === 'shorter') && changedLength > state.answer.length / 2) {
      left.textContent = state.opened.text;
      right.textContent = state.answer;
      return;
    }
    state.pieces.forEach((piece, i) => {
      if (!piece.changed) {
        left.appendChild(document.createTextNode(piece.before));
        right.appendChild(document.createTextNode(piece.after));
        return;
      }
      const kept = !state.keep[i];
      if (piece.before !== '') {
        const old = document.createElement('span');
        old.className = kept ? '' : 'removed';
        old.textContent = piece.before;
        left.appendChild(old);
      }
      if (task === 'fix' && counts(piece)) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = kept ? 'piece kept' : 'piece';
        button.textContent = kept ? piece.before : piece.after === '' ? '(bỏ)' : piece.after;
        button.title = kept
          ? 'Bấm để sửa thành "' + piece.after.trim() + '"'
          : 'Bấm để giữ "' + piece.before.trim() + '"';
        button.addEventListener('click', function () {
          state.keep[i] = !state.keep[i];
          drawPanes();
          compareStatus();
        });
        right.appendChild(button);
      } else if (piece.after !== '') {
        const added = document.createElement('span');
        added.className = 'added';
        added.textContent = piece.after;
        right.appendChild(added);
      }
    });
  }

  function compareStatus() {
    const task = state.task;
    let text = '';
    if (task === 'fix') {
      const f = state.pieces.filter(counts).length;
      const k = state.pieces.filter((p, i) => counts(p) && !state.keep[i]).length;
      text =
        f === 0
          ? 'Không thấy lỗi nào.'
          : k > 0
            ? 'Sửa ' + (f - k) + '/' + f + ' lỗi · giữ ' + k + ' chữ cũ'
            : 'Sửa ' + f + ' lỗi';
      $('c-replace').disabled = f === 0 || k === f;
    } else {
      $('c-replace').disabled = false;
      const original = chars(state.opened.text.trim());
      if (task === 'shorter' && original > 0)
        text = Math.round((100 * chars(state.answer.trim())) / original) + '% độ dài gốc';
    }
    if (state.note) text = state.note;
    status('compare-status', text, !!state.note);
    headTask(text ? taskEntry(task).label + ' · ' + text : taskEntry(task).label);
  }

  function compared() {
    return state.pieces.map((p, i) => (p.changed && !state.keep[i] ? p.before : p.after)).join('');
  }

  async function sizeCompare() {
    const opened = state.opened;
    let box = {width: 700, max_height: 470, fit: false};
    try {
      box = await shell.invoke('ai_compare_box', {chars: chars(opened.text)});
    } catch {
      // The fixed box.
    }
    if (!box.fit) return size(box.width, box.max_height);
    await frames();
    if (state.shown !== 'compare' || state.opened !== opened) return;
    const pane = $('new-pane');
    const outside = window.innerHeight - pane.getBoundingClientRect().height;
    const padding =
      parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--side-padding')) ||
      14;
    const column = (box.width - 2 * padding - 10) / 2;
    const measure = (el) => {
      const clone = el.closest('.pane').cloneNode(true);
      clone.classList.add('measure');
      clone.style.width = column + 'px';
      document.body.appendChild(clone);
      const h = clone.getBoundingClientRect().height;
      clone.remove();
      return h;
    };
    const taller = Math.max(measure($('old-text')), measure($('new-text')));
    size(box.width, Math.min(box.max_height, Math.max(200, Math.ceil(outside + taller + 6))));
  }

  function replaceCompare() {
    if ($('c-replace').disabled) return;
    count('replaced', 1);
    count('kept', state.pieces.filter((p, i) => counts(p) && !state.keep[i]).length);
    quiet(shell.invoke('ai_replace', {text: compared(), task: state.task}));
  }
  $('c-replace').addEventListener('click', replaceCompare);
  $('c-copy').addEventListener('click', function () {
    count('copied', 1);
    copy(compared(), 'compare-status');
  });
  $('c-retry').addEventListener('click', retry);
  $('c-cancel').addEventListener('click', close);

  // Feedback.
  async function showFeedback() {
    const opened = state.opened;
    let feedback = null;
    try {
      feedback = await shell.invoke('ai_feedback', {original: opened.text, answer: state.answer});
    } catch {
      feedback = null;
    }
    if (state.opened !== opened) return;
    if (!feedback) {
      $('answer').value = state.answer;
      $('answer').readOnly = false;
      $('replace').hidden = true;
      $('copy').disabled = blank(state.answer);
      status(
        'result-status',
        blank(state.answer) ? 'AI không trả gì' : 'AI không trả đúng dạng góp ý; vẫn chép được.',
        true,
      );
      return;
    }
    if (!feedback.items || feedback.items.length === 0) {
      quiet(shell.invoke('ai_nothing', {task: 'feedback'}));
      return;
    }
    state.feedback = feedback;
    state.picked = feedback.items.map((item) => item.kind === 'spelling' && !!item.found);
    const overall = $('fb-overall');
    overall.textContent = feedback.overall || '';
    overall.hidden = !feedback.overall;
    const items = $('fb-items');
    items.replaceChildren();
    KINDS.forEach(([kind, title]) => {
      const mine = feedback.items
        .map((item, i) => [item, i])
        .filter(([item]) => item.kind === kind);
      if (!mine.length) return;
      const heading = document.createElement('div');
      heading.className = 'fb-kind';
      heading.textContent = title + ' (' + mine.length + ')';
      items.appendChild(heading);
      mine.forEach(([item, i]) => items.appendChild(feedbackItem(item, i)));
    });
    feedbackStatus();
    show('feedback');
    ($('fb-apply').disabled || $('fb-apply').hidden ? $('fb-copy') : $('fb-apply')).focus();
  }

  function feedbackItem(item, i) {
    const row = document.createElement('div');
    row.className = 'fb-item';
    if (item.quote && item.found) {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = state.picked[i];
      box.setAttribute('aria-label', 'Áp dụng: ' + item.suggest);
      box.addEventListener('change', function () {
        state.picked[i] = box.checked;
        feedbackStatus();
      });
      row.appendChild(box);
    }
    const body = document.createElement('div');
    const line = document.createElement('div');
    if (item.quote) {
      const quote = document.createElement('span');
      quote.className = 'fb-quote';
      quote.textContent = item.quote;
      line.appendChild(quote);
      line.appendChild(document.createTextNode(' → '));
    }
    const suggestion = document.createElement('span');
    suggestion.className = 'fb-suggestion';
    suggestion.textContent = item.suggest || '';
    line.appendChild(suggestion);
    body.appendChild(line);
    if (item.why) {
      const reason = document.createElement('div');
      reason.className = 'fb-reason';
      reason.textContent = item.why;
      body.appendChild(reason);
    }
    if (item.quote && !item.found) {
      const missing = document.createElement('div');
      missing.className = 'fb-missing';
      missing.textContent = 'Không thấy đúng chữ này trong đoạn chọn: chỉ để tham khảo.';
      body.appendChild(missing);
    }
    row.appendChild(body);
    return row;
  }

  function feedbackStatus() {
    const items = state.feedback.items;
    const u = items.filter((item) => item.quote && item.found).length;
    const c = state.picked.filter(Boolean).length;
    status(
      'fb-status',
      u > 0
        ? items.length + ' góp ý · đã chọn ' + c + '/' + u + ' để áp dụng'
        : items.length + ' góp ý',
      false,
    );
    $('fb-apply').hidden = u === 0;
    $('fb-apply').disabled = c === 0;
  }

  function feedbackText() {
    const f = state.feedback;
    const lines = [];
    if (f.overall) lines.push(f.overall, '');
    KINDS.forEach(([kind, title]) => {
      const mine = f.items.filter((item) => item.kind === kind);
      if (!mine.length) return;
      lines.push(title + ':');
      mine.forEach((item) => {
        let line =
          '- ' + (item.quote ? '"' + item.quote + '" → "' + item.suggest + '"' : item.suggest);
        if (item.why) line += ' (' + item.why + ')';
        lines.push(line);
      });
      lines.push('');
    });
    return lines.join('\n').trim();
  }

  $('fb-apply').addEventListener('click', async function () {
    if (!state.picked.some(Boolean)) return;
    let text;
    try {
      text = await shell.invoke('ai_feedback_apply', {
        original: state.opened.text,
        items: state.feedback.items,
        chosen: state.picked,
      });
    } catch {
      return;
    }
    count('replaced', 1);
    quiet(shell.invoke('ai_replace', {text: text, task: 'feedback'}));
  });
  $('fb-copy').addEventListener('click', function () {
    count('copied', 1);
    copy(feedbackText(), 'fb-status');
  });
  $('fb-retry').addEventListener('click', retry);
  $('fb-cancel').addEventListener('click', close);

  // Compose.
  function showCompose(request) {
    state.running = false;
    show('compose');
    $('compose-input').value = request;
    composeCount();
    $('compose-input').focus();
  }
  function composeCount() {
    $('compose-count').textContent = grouped(chars($('compose-input').value)) + ' / 2.000';
  }
  $('compose-input').addEventListener('input', composeCount);
  $('compose-go').addEventListener('click', () => compose($('compose-input').value));
  $('compose-cancel').addEventListener('click', close);

  // The rest of the page.
  $('close').addEventListener('click', close);
  $('setup-close').addEventListener('click', close);
  $('setup-settings').addEventListener('click', () => quiet(shell.invoke('ai_open_settings')));
  function toggleQuote() {
    const quote = $('quote');
    quote.setAttribute('aria-expanded', String(quote.classList.toggle('open')));
  }
  $('quote').addEventListener('click', toggleQuote);
  // From the keyboard too; its Enter is not the view's Enter.
  $('quote').addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    toggleQuote();
  });

  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      return;
    }
    if (!state.opened) return;
    if (state.shown === 'menu') {
      if (menuKey(e)) e.preventDefault();
    } else if (state.shown === 'compose' && e.key === 'Enter' && e.ctrlKey) {
      e.preventDefault();
      compose($('compose-input').value);
    } else if (
      state.shown === 'result' &&
      e.key === 'Enter' &&
      !e.shiftKey &&
      !isCompose() &&
      !$('replace').disabled &&
      !$('replace').hidden &&
      !state.running
    ) {
      e.preventDefault();
      replaceResult();
    } else if (state.shown === 'compare' && e.key === 'Enter') {
      e.preventDefault();
      replaceCompare();
    }
  });

  window.addEventListener('blur', function () {
    if (state.opened) quiet(shell.invoke('ai_dismiss'));
  });
})();
