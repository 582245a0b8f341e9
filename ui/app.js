// The settings page. It keeps no settings of its own: it draws everything from the
// agent's view (get_view), sends each change at once as one edit_config call, and
// fetches the view again when the agent says something changed.
//
// Text that comes from outside (the agent's sentences, file rows, app names, update
// notes, account fields) only ever goes in through textContent or value.
(function () {
  'use strict';

  const shell = window.mirtelShell;
  const $ = (id) => document.getElementById(id);

  let view = null;
  let toastTimer = 0;
  let previewTimer = 0;
  // The agent refused this page's token: it answers a newer copy of the page only.
  let stale = false;

  // ---- small helpers ----

  function el(tag, props, children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (key === 'class') node.className = value;
        else if (key === 'text') node.textContent = value;
        else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
        else if (key in node && typeof value !== 'string') node[key] = value;
        else node.setAttribute(key, value);
      }
    }
    for (const child of children || []) node.append(child);
    return node;
  }

  function fill(text, ...values) {
    let i = 0;
    return text.replace(/\{\}/g, () => String(values[i++]));
  }

  function invoke(name, args) {
    return shell.invoke(name, args);
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function toast(text, bad) {
    if (stale) return;  // the stale banner says all there is to say
    const box = $('toast');
    box.textContent = text;
    box.classList.toggle('bad', !!bad);
    box.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => box.classList.remove('show'), bad ? 5000 : 1400);
  }

  function getPath(object, dotted) {
    let at = object;
    for (const part of dotted.split('.')) {
      if (at === null || typeof at !== 'object') return undefined;
      at = at[part];
    }
    return at;
  }

  // A modal dialog that takes the focus (its default button first), keeps it while
  // it is open (Tab and Shift+Tab go round its own controls, and a focus that strays
  // comes back), and gives it back to the element that had it when it closes.
  function modal(dialog) {
    let opener = null;
    const controls = () =>
      Array.from(dialog.querySelectorAll('button, input, select, textarea')).filter((c) => !c.disabled);
    const first = () => dialog.querySelector('[autofocus]') || controls()[0];
    dialog.addEventListener('keydown', (e) => {
      if (e.key !== 'Tab') return;
      e.preventDefault();
      const list = controls();
      const at = list.indexOf(document.activeElement);
      list[(at + (e.shiftKey ? list.length - 1 : 1)) % list.length].focus();
    });
    dialog.addEventListener('focusout', (e) => {
      if (dialog.contains(e.relatedTarget)) return;
      setTimeout(() => {
        if (dialog.open && !dialog.contains(document.activeElement)) first().focus();
      }, 0);
    });
    // A key that still reaches the page outside the dialog brings the focus back
    // and does nothing else.
    document.addEventListener('keydown', (e) => {
      if (!dialog.open || dialog.contains(e.target)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      first().focus();
    }, true);
    dialog.addEventListener('close', () => {
      if (opener && opener.isConnected) opener.focus();
      opener = null;
    });
    return {
      open() {
        if (!dialog.open) {
          const active = document.activeElement;
          opener = active && active !== document.body ? active : null;
          dialog.showModal();
        }
        first().focus();
      },
    };
  }

  // ---- saving ----

  async function edit(path, value) {
    const parts = Array.isArray(path) ? path : path.split('.');
    try {
      await invoke('edit_config', {path: parts, value: value});
      toast('Đã lưu và áp dụng.', false);
    } catch (e) {
      toast(errorText(e), true);
      await refresh(true);
    }
  }

  function editApp(exe, field, value) {
    return edit(field ? ['apps', exe, field] : ['apps', exe], value);
  }

  async function refresh(force) {
    let next;
    try {
      next = await invoke('get_view');
    } catch (e) {
      toast(errorText(e), true);
      return;
    }
    if (force) {
      const focused = document.activeElement;
      if (focused && focused.closest && focused.closest('[data-path]')) focused.blur();
    }
    view = next;
    render();
  }

  function render() {
    renderBusyKeys();
    const problem = $('problem');
    problem.hidden = !view.problem;
    problem.textContent = view.problem || '';
    renderSetAside();
    renderHotkeys();
    renderBound();
    renderApps();
    renderMacroFile();
    $('version').textContent = 'phiên bản ' + view.version;
    $('brand-version').textContent = 'Bộ gõ tiếng Việt · ' + view.version;
    updatePreview();
    $('run-level').textContent = view.elevated
      ? 'Quản trị · Gõ được trong ứng dụng chạy quyền quản trị.'
      : 'Thường · Muốn gõ trong ứng dụng có quyền quản trị, cài lại và chọn “Chạy Mirtel với quyền quản trị”.';
    applyLocks();
    renderAi();
  }

  // ---- bound controls ----

  const boundControls = () => Array.from(document.querySelectorAll('[data-path]'));

  function words(text) {
    return text.split(/[\s,;]+/).map((w) => w.trim()).filter((w) => w !== '');
  }

  function renderBound() {
    for (const control of boundControls()) {
      const value = getPath(view.config, control.dataset.path);
      const kind = control.dataset.kind;
      if (kind === 'radio') {
        for (const radio of control.querySelectorAll('input[type=radio]')) {
          radio.checked = radio.value === value;
        }
        continue;
      }
      if (control === document.activeElement) continue;
      if (kind === 'words') {
        control.value = Array.isArray(value) ? value.join(', ') : '';
      } else if (kind === 'shortcut') {
        control.value = shortcutLabel(value || '');
      } else if (control.type === 'checkbox') {
        control.checked = !!value;
      } else {
        control.value = value === undefined || value === null ? '' : value;
      }
    }
    $('autostart').checked = !!view.autostart;
  }

  function wireShortcut(box) {
    const path = box.dataset.path;
    box.addEventListener('focus', () => {
      box.value = 'Bấm tổ hợp phím…';
    });
    box.addEventListener('blur', () => {
      box.value = shortcutLabel((view && getPath(view.config, path)) || '');
    });
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Tab') return;
      e.preventDefault();
      if (e.key === 'Escape') {
        box.blur();
        return;
      }
      if (e.key === 'Delete' || e.key === 'Backspace') {
        box.blur();
        edit(path, '');
        return;
      }
      const name = shortcutFrom(e);
      if (!name) return;
      box.blur();
      edit(path, name);
    });
  }

  function wireBound() {
    for (const control of boundControls()) {
      const path = control.dataset.path;
      const kind = control.dataset.kind;
      if (kind === 'radio') {
        control.addEventListener('change', (e) => {
          if (e.target.type === 'radio' && e.target.checked) edit(path, e.target.value);
        });
      } else if (kind === 'words') {
        control.addEventListener('change', () => edit(path, words(control.value)));
      } else if (kind === 'shortcut') {
        wireShortcut(control);
      } else if (control.type === 'checkbox') {
        control.addEventListener('change', () => edit(path, control.checked));
      } else {
        control.addEventListener('change', () => edit(path, control.value));
      }
    }
    $('autostart').addEventListener('change', async (e) => {
      try {
        await invoke('set_autostart', {on: e.target.checked});
        toast('Đã lưu và áp dụng.', false);
      } catch (err) {
        toast(errorText(err), true);
        await refresh();
      }
    });
  }

  function shortcutFrom(e) {
    const code = e.code || '';
    let key = null;
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) key = m[1].toLowerCase();
    else if ((m = /^Digit([0-9])$/.exec(code))) key = m[1];
    else if ((m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code))) key = 'f' + m[1];
    else if (code === 'Space') key = 'space';
    else if (code === 'Insert') key = 'insert';
    else if (code === 'Pause') key = 'pause';
    if (key === null) return null;
    const parts = [];
    if (e.ctrlKey) parts.push('ctrl');
    if (e.altKey) parts.push('alt');
    if (e.shiftKey) parts.push('shift');
    if (e.metaKey) parts.push('win');
    parts.push(key);
    return parts.join('+');
  }

  const LABEL_PARTS = {ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', win: 'Win', space: 'Space',
                       insert: 'Insert', pause: 'Pause'};

  function shortcutLabel(name) {
    if (!name) return '(không có)';
    return name.split('+').map((p) => LABEL_PARTS[p] || p.toUpperCase()).join(' + ');
  }

  function applyLocks() {
    if (!view) return;
    const locked = !view.writable;
    for (const control of boundControls()) {
      control.disabled = locked;
      for (const radio of control.querySelectorAll('input[type=radio]')) radio.disabled = locked;
    }
    for (const c of document.querySelectorAll('#app-list select, #app-list button')) c.disabled = locked;
    $('app-name').disabled = locked;
    $('app-add').disabled = locked;
    const method = view.config.typing && view.config.typing.method;
    const telexExt = document.querySelector('[data-path="typing.telex_ext"]');
    if (method !== 'telex' && method !== 'telex-simple') telexExt.disabled = true;
    const commands = view.config.commands || {enabled: false, trigger: '/'};
    if (!commands.enabled) $('trigger').disabled = true;
    $('trigger-shown').textContent = commands.trigger || '/';
    applyMacroLock();
    if (stale) disableAll();
  }

  // ---- a page the agent no longer answers ----

  const CONTROLS = 'main input, main select, main textarea, main button, dialog button';

  function disableAll() {
    for (const c of document.querySelectorAll(CONTROLS)) c.disabled = true;
  }

  // Said once and for good: every control is disabled (a control that a late reply
  // enables again is held by goStale's guard), and the focus goes to the banner.
  function goStale() {
    stale = true;
    $('toast').classList.remove('show');
    const dialog = $('macro-dialog');
    if (dialog.open) dialog.close();
    disableAll();
    const banner = $('stale');
    banner.hidden = false;
    banner.tabIndex = -1;
    banner.focus();
    for (const type of ['click', 'change', 'input', 'keydown']) {
      document.addEventListener(type, (e) => {
        if (e.target instanceof Element && e.target.closest('main, dialog') && e.target !== banner) {
          e.preventDefault();
          e.stopImmediatePropagation();
        }
      }, true);
    }
  }

  // ---- a configuration file moved aside ----

  // The sentence the user dismissed; kept across windows of the page, so that only
  // a file moved aside later (another sentence: its copy's name differs) shows again.
  const SET_ASIDE_READ = 'mirtel-set-aside-read';
  let setAsideRead = null;

  function readSetAside() {
    try {
      return window.localStorage.getItem(SET_ASIDE_READ);
    } catch {
      return setAsideRead;
    }
  }

  function renderSetAside() {
    const told = view.set_aside || '';
    $('set-aside-text').textContent = told;
    $('set-aside').hidden = told === '' || told === readSetAside();
  }

  function wireSetAside() {
    $('set-aside-dismiss').addEventListener('click', () => {
      setAsideRead = $('set-aside-text').textContent;
      try {
        window.localStorage.setItem(SET_ASIDE_READ, setAsideRead);
      } catch {
        // Remembered for this page only.
      }
      $('set-aside').hidden = true;
      // The button is gone: the focus goes to the tab being shown, not nowhere.
      document.querySelector('.tab[aria-selected="true"]').focus();
    });
  }

  // ---- tabs ----

  const TABS = ['typing', 'macros', 'apps', 'keys', 'ai', 'account', 'about'];

  function showTab(button) {
    for (const name of TABS) {
      const other = $('tab-' + name);
      const chosen = other === button;
      other.setAttribute('aria-selected', chosen ? 'true' : 'false');
      other.tabIndex = chosen ? 0 : -1;
      $(other.getAttribute('aria-controls')).hidden = !chosen;
    }
    button.focus();
    const name = button.getAttribute('aria-controls');
    if (name === 'apps' || name === 'macros') loadRunning();
    if (name === 'account') renderAccount();
  }

  function wireTabs() {
    TABS.forEach((name, i) => {
      const button = $('tab-' + name);
      button.addEventListener('click', () => showTab(button));
      button.addEventListener('keydown', (e) => {
        let step = 0;
        if (e.key === 'ArrowDown' || e.key === 'ArrowRight') step = 1;
        else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') step = -1;
        if (step === 0) return;
        e.preventDefault();
        showTab($('tab-' + TABS[(i + step + TABS.length) % TABS.length]));
      });
    });
  }

  async function goToTab() {
    let pending;
    try {
      pending = await invoke('take_tab');
    } catch (e) {
      return;
    }
    if (pending === null || pending === undefined) return;
    const at = pending.indexOf(':');
    const tab = at < 0 ? pending : pending.slice(0, at);
    const part = at < 0 ? '' : pending.slice(at + 1);
    const button = $('tab-' + tab);
    if (!button || !TABS.includes(tab)) return;
    button.click();
    if (part === 'feedback') {
      $('feedback-card').scrollIntoView({block: 'start'});
      $('feedback-text').focus();
    }
  }

  // ---- conflicts ----

  async function renderConflicts() {
    let list;
    try {
      list = await invoke('get_conflicts');
    } catch (e) {
      return;
    }
    const area = $('conflicts');
    area.replaceChildren();
    area.hidden = list.length === 0;
    for (const c of list) {
      const button = el('button', {type: 'button', class: 'btn primary', text: c.action});
      button.addEventListener('click', async () => {
        button.disabled = true;
        try {
          toast(await invoke('fix_conflict', {id: c.id}), false);
        } catch (e) {
          toast(errorText(e), true);
        }
        button.disabled = false;
        renderConflicts();
      });
      area.append(el('div', {class: 'banner conflict'}, [
        el('div', {class: 'conflict-text'}, [
          el('div', {class: 'conflict-title'}, ['⚠ ', el('b', {text: c.title})]),
          el('div', {class: 'conflict-detail', text: c.detail}),
        ]),
        button,
      ]));
    }
  }

  // ---- Kiểu gõ ----

  function updatePreview() {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(async () => {
      const out = $('try-out');
      try {
        out.textContent = await invoke('preview_typing', {keys: $('try').value});
      } catch (e) {
        out.textContent = '';
      }
    }, 80);
  }

  // ---- Phím tắt ----

  const HOTKEY_NOTES = {
    'ctrl+shift': 'Nhấn đồng thời Ctrl và Shift rồi thả.',
    'alt+z': 'Giữ Alt rồi nhấn Z. Chọn khi Ctrl+Shift trùng phím đổi bàn phím của Windows.',
  };

  function renderHotkeys() {
    const group = $('hotkeys');
    if (group.children.length > 0) return;
    for (const choice of view.hotkeys) {
      const caps = [];
      choice.label.split('+').forEach((part, i) => {
        if (i > 0) caps.push(el('span', {class: 'plus', text: '+'}));
        caps.push(el('kbd', {class: 'cap', text: part}));
      });
      const radio = el('input', {type: 'radio', name: 'hotkey', value: choice.name,
                                 'aria-label': choice.label});
      const card = el('label', {class: 'choice hotkey-card'}, [
        el('span', {class: 'choice-head'}, [el('span', {class: 'caps'}, caps), radio]),
      ]);
      if (HOTKEY_NOTES[choice.name]) {
        card.append(el('span', {class: 'note', text: HOTKEY_NOTES[choice.name]}));
      }
      group.append(card);
    }
  }

  function renderBusyKeys() {
    const names = (view.busy_shortcuts || []).map((n) =>
      n.split('+').map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join('+'));
    const box = $('keys-busy');
    box.hidden = names.length === 0;
    box.textContent = names.length === 0 ? ''
      : fill('Phím tắt {} đang được ứng dụng khác sử dụng. Chọn tổ hợp khác.', names.join(', '));
  }

  // ---- Ứng dụng ----

  async function loadRunning() {
    let names;
    try {
      names = await invoke('running_apps');
    } catch (e) {
      return [];
    }
    const options = () => names.map((n) => el('option', {value: n}));
    $('running').replaceChildren(...options());
    $('macro-apps').replaceChildren(...options());
    const rules = (view && view.config.apps) || {};
    const chips = $('running-chips');
    chips.replaceChildren();
    for (const name of names) {
      if (Object.prototype.hasOwnProperty.call(rules, name)) continue;
      chips.append(el('button', {type: 'button', class: 'chip', text: name,
                                 onclick: () => addApp(name)}));
    }
    return names;
  }

  async function addApp(text) {
    const status = $('app-status');
    let name = text.trim().toLowerCase();
    if (name === '') {
      status.textContent = 'Nhập hoặc chọn tên ứng dụng, ví dụ zalo.exe.';
      return;
    }
    if (!name.endsWith('.exe')) name += '.exe';
    if (/[\\/:*?"<>|]/.test(name)) {
      status.textContent = 'Nhập tên ứng dụng như zalo.exe.';
      return;
    }
    if (view && Object.prototype.hasOwnProperty.call(view.config.apps || {}, name)) {
      status.textContent = fill('{} đã có trong danh sách.', name);
      return;
    }
    status.textContent = '';
    $('app-name').value = '';
    await editApp(name, '', {});
    await refresh();
    await loadRunning();
  }

  const METHODS = [['telex', 'Telex'], ['telex-simple', 'Telex đơn giản'], ['vni', 'VNI'],
                   ['viqr', 'VIQR']];
  const CHARSETS = [['unicode', 'Unicode dựng sẵn'], ['unicode-composite', 'Unicode tổ hợp'],
                    ['tcvn3', 'TCVN3 (ABC)'], ['vni-windows', 'VNI-Windows']];
  const INHERIT = ['', 'Theo chung'];

  // Each select of a card: label, field, options, the option shown, the value sent.
  const flagShown = (v) => (v === true ? 'true' : v === false ? 'false' : '');
  const flagSent = (s) => (s === '' ? null : s === 'true');
  const APP_FIELDS = [
    {label: 'Mirtel', field: 'enabled', options: [['', 'Bật'], ['false', 'Tắt']],
     shown: (v) => (v === false ? 'false' : ''), sent: flagSent},
    {label: 'Kiểu gõ', field: 'method', options: [INHERIT, ...METHODS],
     shown: (v) => v || '', sent: (s) => s || null},
    {label: 'Bảng mã', field: 'charset', options: [INHERIT, ...CHARSETS],
     shown: (v) => v || '', sent: (s) => s || null},
    {label: 'Sửa lỗi dấu khi tự điền', field: 'fix_autocomplete',
     options: [INHERIT, ['true', 'Bật'], ['false', 'Tắt']], shown: flagShown, sent: flagSent},
    {label: 'Gõ tắt', field: 'macros', options: [INHERIT, ['false', 'Tắt']],
     shown: (v) => (v === false ? 'false' : ''), sent: flagSent},
    {label: 'Gợi ý gõ tắt', field: 'commands', options: [INHERIT, ['false', 'Tắt']],
     shown: (v) => (v === false ? 'false' : ''), sent: flagSent},
    {label: 'Thanh AI', field: 'ai_bar', options: [INHERIT, ['false', 'Tắt'], ['true', 'Bật']],
     shown: flagShown, sent: flagSent},
    {label: 'Khi vào ứng dụng', field: 'vietnamese',
     options: [INHERIT, ['true', 'Tiếng Việt'], ['false', 'Tiếng Anh']], shown: flagShown,
     sent: flagSent},
  ];

  function appCard(name, rule) {
    const badges = [];
    if (rule.enabled === false) badges.push(el('span', {class: 'badge', text: 'Đã tắt Mirtel'}));
    if (typeof rule.vietnamese === 'boolean') {
      badges.push(el('span', {class: 'badge accent',
                              text: rule.vietnamese ? 'Tiếng Việt' : 'Tiếng Anh'}));
    }
    const label = fill('Xóa cài đặt riêng của {}', name);
    const remove = el('button', {type: 'button', class: 'icon-btn', title: label,
                                 'aria-label': label, onclick: () => editApp(name, '', null)});
    remove.append(trashIcon());
    const grid = el('div', {class: 'app-grid'});
    for (const f of APP_FIELDS) {
      const select = el('select', {class: 'control'});
      for (const [value, text] of f.options) select.append(el('option', {value: value, text: text}));
      select.value = f.shown(rule[f.field]);
      select.addEventListener('change', () => editApp(name, f.field, f.sent(select.value)));
      grid.append(el('label', {class: 'app-field'}, [el('span', {text: f.label}), select]));
    }
    const card = el('div', {class: 'card app-card', role: 'group', 'aria-label': name}, [
      el('div', {class: 'app-head'}, [
        el('span', {class: 'avatar', text: name.charAt(0).toUpperCase()}),
        el('span', {class: 'app-name mono', text: name}),
        ...badges,
        el('span', {class: 'gap'}),
        remove,
      ]),
      grid,
    ]);
    card.dataset.exe = name;
    return card;
  }

  function trashIcon() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('class', 'icon');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(ns, 'path');
    path.setAttribute('d', 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6');
    svg.append(path);
    return svg;
  }

  function renderApps() {
    const list = $('app-list');
    const focused = document.activeElement;
    let keep = null;
    if (focused && list.contains(focused)) {
      const card = focused.closest('.app-card');
      const controls = Array.from(card.querySelectorAll('select, button'));
      keep = {exe: card.dataset.exe, index: controls.indexOf(focused)};
    }
    const apps = view.config.apps || {};
    const names = Object.keys(apps);
    list.replaceChildren(...names.map((n) => appCard(n, apps[n])));
    $('apps-count').textContent = fill('Cài đặt riêng · {}', names.length);
    $('app-empty').hidden = names.length !== 0;
    if (keep) {
      const card = Array.from(list.children).find((c) => c.dataset.exe === keep.exe);
      const target = card ? card.querySelectorAll('select, button')[keep.index] : $('app-name');
      if (target) target.focus();
    }
    applyLocks();
  }

  function wireApps() {
    $('app-add').addEventListener('click', () => addApp($('app-name').value));
    $('app-name').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') addApp($('app-name').value);
    });
    $('app-refresh').addEventListener('click', async () => {
      const names = await loadRunning();
      $('app-status').textContent = fill('{} ứng dụng đang mở.', names.length);
    });
  }

  // ---- Giới thiệu ----

  function showUpdate(status) {
    const line = $('update-status');
    const button = $('update-btn');
    const state = status && status.state;
    let text = '';
    if (state === 'off') text = status.reason;
    else if (state === 'idle') text = 'Chọn “Kiểm tra ngay” để tìm bản mới.';
    else if (state === 'checking') text = 'Đang kiểm tra…';
    else if (state === 'up-to-date') text = fill('Mirtel {} là bản mới nhất.', view ? view.version : '');
    else if (state === 'available') text = fill('Có bản {}.', status.version) + (status.notes ? ' ' + status.notes : '');
    else if (state === 'downloading') text = fill('Đang tải bản mới… {}%', status.percent);
    else if (state === 'failed') text = status.message;
    line.textContent = text;
    const install = state === 'available';
    button.textContent = install ? 'Cập nhật' : 'Kiểm tra ngay';
    button.classList.toggle('primary', install);
    button.dataset.install = install ? '1' : '';
    button.hidden = state === 'off';
    button.disabled = state === 'checking' || state === 'downloading';
  }

  async function renderUpdate() {
    try {
      showUpdate(await invoke('get_update'));
    } catch (e) {
      // The line keeps what it showed.
    }
  }

  function wireUpdate() {
    const button = $('update-btn');
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        if (button.dataset.install === '1') await invoke('install_update');
        else showUpdate(await invoke('check_update'));
      } catch (e) {
        toast(errorText(e), true);
      }
      button.disabled = false;
      await renderUpdate();
    });
    $('open-notices').addEventListener('click', async () => {
      try {
        await invoke('open_notices');
      } catch (e) {
        toast(errorText(e), true);
      }
    });
  }

  async function wireFeedback() {
    const send = $('feedback-send');
    const status = $('feedback-status');
    const box = $('feedback-text');
    send.addEventListener('click', async () => {
      const text = box.value;
      if (text.trim() === '') {
        status.textContent = 'Nhập mô tả lỗi trước khi gửi.';
        box.focus();
        return;
      }
      send.disabled = true;
      status.textContent = 'Đang gửi…';
      try {
        const number = await invoke('send_feedback', {text: text, contact: $('feedback-contact').value});
        box.value = '';
        status.textContent = fill('Đã gửi báo lỗi số {}.', number);
      } catch (e) {
        status.textContent = errorText(e);
      }
      send.disabled = false;
    });
    try {
      const info = await invoke('feedback_info');
      $('feedback-info').textContent = fill('Gửi kèm: Mirtel {} · {}', info.version, info.windows);
    } catch (e) {
      // "Gửi kèm: —" stays.
    }
  }

  // ---- Gõ tắt: the macro table ----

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
    return !!(view && view.config.typing && view.config.typing.macros_per_app) ||
      macroRows.some((r) => appKey(r) !== '');
  }

  function macroStatus(text, bad) {
    const status = $('macro-status');
    status.textContent = text;
    status.classList.toggle('error', !!bad);
  }

  function renderMacroFile() {
    const fileRows = view.macros || [];
    if (!tableBusy() && (!macrosDrawn || macroKey(fileRows) !== macroKey(completeRows()))) {
      const unfinished = macroRows.filter((r) => !isComplete(r));
      macroRows = fileRows.map((r) => ({short: r[0], full: r[1], app: r[2], tr: null, touched: false}))
        .concat(unfinished);
      renderMacros();
    } else if (appColumnShown !== showAppColumn()) {
      renderMacros();
    }
    if (view.macros_problem) macroStatus(view.macros_problem, true);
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
      const inner = box.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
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
      const short = el('input', {class: 'cell-box mono', value: row.short, spellcheck: false,
                                 'aria-label': fill('Từ gõ tắt dòng {}', n)});
      const full = el('textarea', {class: 'cell-box', rows: 1, spellcheck: false,
                                   'aria-label': fill('Nội dung thay thế dòng {}', n)});
      full.value = row.full;
      const cells = [el('td', {class: 'col-key'}, [short]), el('td', {}, [full])];
      const boxes = [short, full];
      let app = null;
      if (shown) {
        app = el('input', {class: 'cell-box mono', value: row.app, placeholder: 'Tất cả',
                           list: 'macro-apps', spellcheck: false,
                           'aria-label': fill('Ứng dụng dòng {} (để trống: mọi ứng dụng)', n)});
        cells.push(el('td', {class: 'col-app'}, [app]));
        boxes.push(app);
      }
      const remove = el('button', {type: 'button', class: 'icon-btn', title: 'Xóa dòng',
                                   'aria-label': fill('Xóa dòng {}', n)});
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
      const visible = filter === '' || row.short.toLowerCase().includes(filter) ||
        row.full.toLowerCase().includes(filter) || appKey(row).includes(filter);
      tr.hidden = !visible;
      body.append(tr);
    });
    $('macro-empty').hidden = macroRows.length !== 0;
    $('macro-head').hidden = macroRows.length === 0;
    // No empty frame: its border would draw a stray line above the empty note.
    $('macro-table').closest('.table-frame').hidden = macroRows.length === 0;
    fitAllTextareas();
    applyLocks();
  }

  function markRow(row) {
    if (!row.tr) return;
    // While a row is trapped it is the only one marked.
    const invalid = trapRow ? row === trapRow : row.touched && isPartial(row);
    row.tr.classList.toggle('invalid', invalid);
  }

  function applyMacroLock() {
    const locked = !!(view && view.macros_problem);
    for (const c of document.querySelectorAll('#macro-body input, #macro-body textarea, #macro-body button')) {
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
        return {row: row, text: fill('Tên ứng dụng “{}” không hợp lệ. Nhập tên như zalo.exe hoặc để trống để dùng chung.', app)};
      }
      if (NOT_LETTERS.test(key.toLowerCase())) {
        return {row: row, text: fill('Từ gõ tắt “{}” chỉ được chứa chữ cái, không có số, dấu cách hay ký hiệu.', key)};
      }
      for (let j = 0; j < i; j++) {
        const other = macroRows[j];
        if (other.short.trim() === '') continue;
        if (appKey(other) === app && other.short.trim().toLowerCase() === key.toLowerCase()) {
          return {row: row, text: fill('Từ gõ tắt “{}” đã có ở dòng {}{}. Đổi từ gõ tắt hoặc xóa dòng trùng.',
                                       key, j + 1, app ? fill(' (cùng ứng dụng {})', app) : '')};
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
        macroStatus(fill('Đã lưu các dòng đầy đủ. Còn {} dòng thiếu từ gõ tắt hoặc nội dung thay thế.', partial), true);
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
    // At once, so that no key typed meanwhile goes nowhere, and again 30 ms later,
    // after anything else that moves the focus on a close.
    dialog.addEventListener('close', () => {
      focusShort();
      setTimeout(focusShort, 30);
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
    document.addEventListener('keydown', (e) => {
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
    }, true);
    document.addEventListener('mousedown', (e) => {
      if (dialog.open) return;
      const items = trapped();
      if (!items) return;
      if (trapRow.tr.contains(e.target)) return;
      e.preventDefault();
      const problem = macroProblem();
      if (problem) reportMacroProblem(problem);
    }, true);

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
        const same = macroRows.find((r) => r.short.trim().toLowerCase() === key && appKey(r) === appName);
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

  // ---- AI ----

  let ownPick = null;
  let ownBusy = false;
  // A key typed for a provider whose save and test stopped before the key was stored.
  let unsavedKey = null;

  function providerEntry(ai, id) {
    return ai.providers.find((p) => p.id === id) || ai.providers[0];
  }

  function allowText(ai) {
    const entry = providerEntry(ai, ai.provider);
    if (entry.id === 'cloud') {
      return 'Khi chọn tác vụ, đoạn bôi đen được gửi qua Mirtel Cloud tới Anthropic (Claude). Mirtel không lưu đoạn chữ.';
    }
    if (entry.id === 'custom') {
      return fill('Khi chọn tác vụ, đoạn bôi đen được gửi tới {} và có thể được chuyển tiếp.',
                  entry.server || 'máy chủ bạn nhập');
    }
    return fill('Khi chọn tác vụ, đoạn bôi đen được gửi thẳng tới {} bằng khóa API riêng, không qua máy chủ Mirtel.',
                entry.label);
  }

  // A stored key shows at most its last four characters.
  function tailText(tail) {
    return Array.from(tail).slice(-4).join('');
  }

  async function renderAi() {
    let ai;
    try {
      ai = await invoke('ai_view');
    } catch (e) {
      return;
    }
    if (ownPick === null) ownPick = ai.chosen !== 'cloud' ? ai.chosen : 'openai';
    $('ai-shortcut').textContent = ai.shortcut ? shortcutLabel(ai.shortcut) : '(chưa đặt phím tắt)';
    $('ai-allow').checked = !!ai.consented;
    $('ai-allow-text').textContent = allowText(ai);
    $('src-cloud').checked = ai.provider === 'cloud';
    $('src-own').checked = ai.provider !== 'cloud';
    for (const b of document.querySelectorAll('[data-provider]')) {
      b.setAttribute('aria-checked', b.dataset.provider === ownPick ? 'true' : 'false');
    }
    const focused = document.activeElement;
    const typing = focused && focused.tagName === 'INPUT' && $('ai-source').contains(focused);
    if (!typing && !ownBusy) {
      const entry = ai.providers.find((p) => p.id === ownPick);
      if (entry) {
        $('own-url-row').hidden = ownPick !== 'custom';
        $('own-url').value = entry.base_url;
        const key = $('own-key');
        key.value = unsavedKey && unsavedKey.provider === ownPick ? unsavedKey.key : '';
        key.placeholder = entry.key_tail ? 'Đã lưu ••••' + tailText(entry.key_tail)
          : entry.needs_key ? 'Dán khóa API' : 'Không bắt buộc';
        const model = $('own-model');
        model.value = entry.model;
        model.placeholder = entry.default_model || 'Ví dụ: gpt-5-mini';
        $('own-page').hidden = !entry.key_page;
      }
    }
    renderCloudState();
  }

  async function renderCloudState() {
    let account = null;
    try {
      account = (await invoke('account_view')).account;
    } catch (e) {
      account = null;
    }
    showCloudState(account);
  }

  function showCloudState(account) {
    const state = $('cloud-state');
    state.replaceChildren();
    if (account) {
      state.append(el('span', {class: 'ok', text: '● Đã kết nối'}));
    } else {
      state.append(el('button', {type: 'button', class: 'link', text: 'Đăng nhập',
                                 onclick: (e) => {
                                   e.preventDefault();
                                   $('tab-account').click();
                                 }}));
    }
  }

  function ownStatus(text, kind) {
    const status = $('own-status');
    status.textContent = text;
    status.classList.toggle('ok', kind === 'ok');
    status.classList.toggle('error', kind === 'error');
  }

  function wireAi() {
    $('src-cloud').addEventListener('change', async () => {
      await edit('ai.provider', 'cloud');
      await renderAi();
    });
    $('src-own').addEventListener('change', async () => {
      await edit('ai.provider', ownPick);
      await renderAi();
    });
    for (const b of document.querySelectorAll('[data-provider]')) {
      b.addEventListener('click', async () => {
        ownPick = b.dataset.provider;
        unsavedKey = null;
        ownStatus('', '');
        if ($('src-own').checked) await edit('ai.provider', ownPick);
        await renderAi();
      });
    }
    $('own-page').addEventListener('click', () => {
      invoke('ai_open_page', {provider: ownPick}).catch(() => {});
    });
    $('own-test').addEventListener('click', async () => {
      const button = $('own-test');
      // Read once, at the click: a redraw while the steps run must not change them.
      const provider = ownPick;
      const url = $('own-url').value.trim();
      const typedKey = $('own-key').value;
      const key = typedKey.trim();
      const model = $('own-model').value.trim();
      let keySaved = false;
      unsavedKey = null;
      button.disabled = true;
      ownBusy = true;
      ownStatus('Đang kiểm tra…', '');
      try {
        if (provider === 'custom') await invoke('edit_config', {path: ['ai', 'custom_url'], value: url});
        if (key !== '') {
          await invoke('ai_set_key', {provider: provider, key: key});
          keySaved = true;
        }
        await invoke('edit_config', {path: ['ai', provider + '_model'], value: model});
        const reply = await invoke('ai_test', {provider: provider});
        await invoke('edit_config', {path: ['ai', 'provider'], value: provider});
        ownStatus('✓ ' + reply + (model ? ' · ' + model : ''), 'ok');
      } catch (e) {
        // The key the user typed survives a step that failed before it was stored.
        if (key !== '' && !keySaved) unsavedKey = {provider: provider, key: typedKey};
        ownStatus(errorText(e), 'error');
      }
      button.disabled = false;
      ownBusy = false;
      await renderAi();
    });
    $('ai-allow').addEventListener('change', async (e) => {
      try {
        await invoke('ai_allow', {on: e.target.checked});
      } catch (err) {
        toast(errorText(err), true);
      }
      await renderAi();
    });
  }

  // ---- Tài khoản ----

  let signin = {email: '', sent: false};

  async function renderAccount() {
    const body = $('account-body');
    const focused = document.activeElement;
    if (focused && focused.tagName === 'INPUT' && body.contains(focused)) return;
    let account;
    try {
      account = await invoke('account_view');
    } catch (e) {
      return;
    }
    // The cloud card follows a sign-in or sign-out made here at once.
    showCloudState(account.account);
    $('account-server').textContent = account.server ? fill('Máy chủ thử nghiệm: {}', account.server) : '';
    const parts = [];
    if (account.problem) parts.push(el('div', {class: 'banner', text: account.problem}));
    if (account.signed_in && account.account) {
      parts.push(el('div', {class: 'card'}, [
        el('p', {}, [el('b', {class: 'account-email', text: String(account.account.email || '')})]),
        signOutRow(),
      ]));
    } else if (account.signed_in) {
      parts.push(el('div', {class: 'card'}, [
        el('p', {text: 'Đã đăng nhập trên máy này. Chưa tải được thông tin tài khoản.'}),
        signOutRow(),
      ]));
    } else {
      parts.push(signInCard());
    }
    body.replaceChildren(...parts);
  }

  function signOutRow() {
    const button = el('button', {type: 'button', class: 'btn', text: 'Đăng xuất'});
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        const warning = await invoke('account_logout');
        if (typeof warning === 'string') toast(warning, true);
        else toast('Đã đăng xuất.', false);
      } catch (e) {
        toast(errorText(e), true);
      }
      signin = {email: '', sent: false};
      await renderAccount();
    });
    return el('div', {class: 'row'}, [
      el('span', {class: 'note', text: 'Chỉ đăng xuất khỏi máy đang dùng.'}), button,
    ]);
  }

  function signInCard() {
    const email = el('input', {id: 'account-email', class: 'control', type: 'email',
                               value: signin.email, spellcheck: false, autocomplete: 'email',
                               'aria-label': 'Email', placeholder: 'ban@example.com'});
    const send = el('button', {type: 'button', class: signin.sent ? 'btn' : 'btn primary',
                               text: signin.sent ? 'Gửi lại mã' : 'Gửi mã'});
    const start = async () => {
      const address = email.value.trim();
      if (address === '') {
        email.focus();
        return;
      }
      send.disabled = true;
      try {
        await invoke('account_start', {email: address});
      } catch (e) {
        toast(errorText(e), true);
        send.disabled = false;
        return;
      }
      signin = {email: address, sent: true};
      toast(fill('Đã gửi mã tới {}.', address), false);
      email.blur();
      await renderAccount();
      const code = $('account-code');
      if (code) code.focus();
    };
    send.addEventListener('click', start);
    email.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') start();
    });
    const card = el('div', {class: 'card signin'}, [
      el('h2', {class: 'card-title', text: 'Đăng nhập hoặc tạo tài khoản'}),
      el('p', {class: 'note', text: 'Nhận mã 6 số qua email; tài khoản được tạo tự động nếu chưa có.'}),
      el('div', {class: 'toolbar'}, [email, send]),
    ]);
    if (signin.sent) {
      // Seven, not six: room for the space people type in the middle ("123 456").
      const code = el('input', {id: 'account-code', class: 'control code', inputmode: 'numeric',
                                maxLength: 7, placeholder: '123456', autocomplete: 'one-time-code',
                                'aria-label': 'Mã 6 số'});
      const verifyButton = el('button', {type: 'button', class: 'btn primary', text: 'Đăng nhập'});
      const verify = async () => {
        const digits = code.value.replace(/\D/g, '');
        if (digits.length !== 6) {
          code.focus();
          return;
        }
        verifyButton.disabled = true;
        try {
          await invoke('account_verify', {email: signin.email, code: digits});
        } catch (e) {
          toast(errorText(e), true);
          verifyButton.disabled = false;
          return;
        }
        signin = {email: '', sent: false};
        toast('Đã đăng nhập.', false);
        code.blur();
        await renderAccount();
      };
      verifyButton.addEventListener('click', verify);
      code.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') verify();
      });
      card.append(
        el('p', {class: 'note', text: fill('Mã gửi tới {} có hiệu lực 10 phút; nếu chưa thấy, kiểm tra mục Cập nhật hoặc Thư rác.', signin.email)}),
        el('div', {class: 'toolbar'}, [code, verifyButton]));
    }
    return card;
  }

  // ---- start-up ----

  function start() {
    shell.onRefused(goStale);
    $('try').addEventListener('input', updatePreview);
    wireTabs();
    wireBound();
    wireApps();
    wireMacros();
    wireSetAside();
    wireUpdate();
    const first = refresh();
    renderConflicts();
    wireAi();
    wireFeedback();
    shell.listen('open-tab', goToTab);
    goToTab();
    shell.listen('settings-changed', () => refresh());
    shell.listen('conflicts-changed', renderConflicts);
    renderUpdate();
    shell.listen('update-changed', renderUpdate);
    first.then(() => document.documentElement.setAttribute('data-ready', '1'));
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
