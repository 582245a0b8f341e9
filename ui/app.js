// The settings page. It keeps no settings of its own: it draws everything from the
// agent's view (get_view), sends each change at once as one edit_config call, and
// fetches the view again when the agent says something changed. The Gõ tắt table
// (macros.js) and the AI and Tài khoản tabs (ai_account.js) are scripts of their own.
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
    if (stale) return; // the stale banner says all there is to say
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
      Array.from(dialog.querySelectorAll('button, input, select, textarea')).filter(
        (c) => !c.disabled,
      );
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
    document.addEventListener(
      'keydown',
      (e) => {
        if (!dialog.open || dialog.contains(e.target)) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        first().focus();
      },
      true,
    );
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
    page.macros.render();
    $('version').textContent = 'phiên bản ' + view.version;
    $('brand-version').textContent = 'Bộ gõ tiếng Việt · ' + view.version;
    updatePreview();
    $('run-level').textContent = view.elevated
      ? 'Quản trị · Gõ được trong ứng dụng chạy quyền quản trị.'
      : 'Thường · Muốn gõ trong ứng dụng có quyền quản trị, cài lại và chọn “Chạy Mirtel với quyền quản trị”.';
    applyLocks();
    page.ai.render();
  }

  // ---- bound controls ----

  const boundControls = () => Array.from(document.querySelectorAll('[data-path]'));

  function words(text) {
    return text
      .split(/[\s,;]+/)
      .map((w) => w.trim())
      .filter((w) => w !== '');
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

  const LABEL_PARTS = {
    ctrl: 'Ctrl',
    alt: 'Alt',
    shift: 'Shift',
    win: 'Win',
    space: 'Space',
    insert: 'Insert',
    pause: 'Pause',
  };

  function shortcutLabel(name) {
    if (!name) return '(không có)';
    return name
      .split('+')
      .map((p) => LABEL_PARTS[p] || p.toUpperCase())
      .join(' + ');
  }

  function applyLocks() {
    if (!view) return;
    const locked = !view.writable;
    for (const control of boundControls()) {
      control.disabled = locked;
      for (const radio of control.querySelectorAll('input[type=radio]')) radio.disabled = locked;
    }
    for (const c of document.querySelectorAll('#app-list select, #app-list button'))
      c.disabled = locked;
    $('app-name').disabled = locked;
    $('app-add').disabled = locked;
    const method = view.config.typing && view.config.typing.method;
    const telexExt = document.querySelector('[data-path="typing.telex_ext"]');
    if (method !== 'telex' && method !== 'telex-simple') telexExt.disabled = true;
    const commands = view.config.commands || {enabled: false, trigger: '/'};
    if (!commands.enabled) $('trigger').disabled = true;
    $('trigger-shown').textContent = commands.trigger || '/';
    page.macros.applyLock();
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
      document.addEventListener(
        type,
        (e) => {
          if (
            e.target instanceof Element &&
            e.target.closest('main, dialog') &&
            e.target !== banner
          ) {
            e.preventDefault();
            e.stopImmediatePropagation();
          }
        },
        true,
      );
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
    if (name === 'account') page.ai.renderAccount();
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
    } catch {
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
    } catch {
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
      area.append(
        el('div', {class: 'banner conflict'}, [
          el('div', {class: 'conflict-text'}, [
            el('div', {class: 'conflict-title'}, ['⚠ ', el('b', {text: c.title})]),
            el('div', {class: 'conflict-detail', text: c.detail}),
          ]),
          button,
        ]),
      );
    }
  }

  // ---- Kiểu gõ ----

  function updatePreview() {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(async () => {
      const out = $('try-out');
      try {
        out.textContent = await invoke('preview_typing', {keys: $('try').value});
      } catch {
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
      const radio = el('input', {
        type: 'radio',
        name: 'hotkey',
        value: choice.name,
        'aria-label': choice.label,
      });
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
      n
        .split('+')
        .map((p) => p.charAt(0).toUpperCase() + p.slice(1))
        .join('+'),
    );
    const box = $('keys-busy');
    box.hidden = names.length === 0;
    box.textContent =
      names.length === 0
        ? ''
        : fill('Phím tắt {} đang được ứng dụng khác sử dụng. Chọn tổ hợp khác.', names.join(', '));
  }

  // ---- Ứng dụng ----

  async function loadRunning() {
    let names;
    try {
      names = await invoke('running_apps');
    } catch {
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
      chips.append(
        el('button', {type: 'button', class: 'chip', text: name, onclick: () => addApp(name)}),
      );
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

  const METHODS = [
    ['telex', 'Telex'],
    ['telex-simple', 'Telex đơn giản'],
    ['vni', 'VNI'],
    ['viqr', 'VIQR'],
  ];
  const CHARSETS = [
    ['unicode', 'Unicode dựng sẵn'],
    ['unicode-composite', 'Unicode tổ hợp'],
    ['tcvn3', 'TCVN3 (ABC)'],
    ['vni-windows', 'VNI-Windows'],
  ];
  const INHERIT = ['', 'Theo chung'];

  // Each select of a card: label, field, options, the option shown, the value sent.
  const flagShown = (v) => (v === true ? 'true' : v === false ? 'false' : '');
  const flagSent = (s) => (s === '' ? null : s === 'true');
  const APP_FIELDS = [
    {
      label: 'Mirtel',
      field: 'enabled',
      options: [
        ['', 'Bật'],
        ['false', 'Tắt'],
      ],
      shown: (v) => (v === false ? 'false' : ''),
      sent: flagSent,
    },
    {
      label: 'Kiểu gõ',
      field: 'method',
      options: [INHERIT, ...METHODS],
      shown: (v) => v || '',
      sent: (s) => s || null,
    },
    {
      label: 'Bảng mã',
      field: 'charset',
      options: [INHERIT, ...CHARSETS],
      shown: (v) => v || '',
      sent: (s) => s || null,
    },
    {
      label: 'Sửa lỗi dấu khi tự điền',
      field: 'fix_autocomplete',
      options: [INHERIT, ['true', 'Bật'], ['false', 'Tắt']],
      shown: flagShown,
      sent: flagSent,
    },
    {
      label: 'Gõ tắt',
      field: 'macros',
      options: [INHERIT, ['false', 'Tắt']],
      shown: (v) => (v === false ? 'false' : ''),
      sent: flagSent,
    },
    {
      label: 'Gợi ý gõ tắt',
      field: 'commands',
      options: [INHERIT, ['false', 'Tắt']],
      shown: (v) => (v === false ? 'false' : ''),
      sent: flagSent,
    },
    {
      label: 'Thanh AI',
      field: 'ai_bar',
      options: [INHERIT, ['false', 'Tắt'], ['true', 'Bật']],
      shown: flagShown,
      sent: flagSent,
    },
    {
      label: 'Khi vào ứng dụng',
      field: 'vietnamese',
      options: [INHERIT, ['true', 'Tiếng Việt'], ['false', 'Tiếng Anh']],
      shown: flagShown,
      sent: flagSent,
    },
  ];

  function appCard(name, rule) {
    const badges = [];
    if (rule.enabled === false) badges.push(el('span', {class: 'badge', text: 'Đã tắt Mirtel'}));
    if (typeof rule.vietnamese === 'boolean') {
      badges.push(
        el('span', {class: 'badge accent', text: rule.vietnamese ? 'Tiếng Việt' : 'Tiếng Anh'}),
      );
    }
    const label = fill('Xóa cài đặt riêng của {}', name);
    const remove = el('button', {
      type: 'button',
      class: 'icon-btn',
      title: label,
      'aria-label': label,
      onclick: () => editApp(name, '', null),
    });
    remove.append(trashIcon());
    const grid = el('div', {class: 'app-grid'});
    for (const f of APP_FIELDS) {
      const select = el('select', {class: 'control'});
      for (const [value, text] of f.options)
        select.append(el('option', {value: value, text: text}));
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
    else if (state === 'up-to-date')
      text = fill('Mirtel {} là bản mới nhất.', view ? view.version : '');
    else if (state === 'available')
      text = fill('Có bản {}.', status.version) + (status.notes ? ' ' + status.notes : '');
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
    } catch {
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
        const number = await invoke('send_feedback', {
          text: text,
          contact: $('feedback-contact').value,
        });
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
    } catch {
      // "Gửi kèm: —" stays.
    }
  }

  // ---- what the tab scripts share ----

  // macros.js and ai_account.js use these, and add their own parts (page.macros,
  // page.ai) before start-up runs.
  const page = {
    $,
    el,
    fill,
    invoke,
    errorText,
    toast,
    edit,
    modal,
    trashIcon,
    shortcutLabel,
    applyLocks,
    get view() {
      return view;
    },
  };
  window.mirtelSettings = page;

  // ---- start-up ----

  function start() {
    shell.onRefused(goStale);
    $('try').addEventListener('input', updatePreview);
    wireTabs();
    wireBound();
    wireApps();
    page.macros.wire();
    wireSetAside();
    wireUpdate();
    const first = refresh();
    renderConflicts();
    page.ai.wire();
    wireFeedback();
    shell.listen('open-tab', goToTab);
    goToTab();
    shell.listen('settings-changed', () => refresh());
    shell.listen('conflicts-changed', renderConflicts);
    renderUpdate();
    shell.listen('update-changed', renderUpdate);
    first.then(() => document.documentElement.setAttribute('data-ready', '1'));
  }

  // Deferred like this script, the tab scripts have run by then and added their parts.
  document.addEventListener('DOMContentLoaded', start);
})();
