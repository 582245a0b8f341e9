// The AI and Tài khoản tabs: where AI tasks run, the own key and model saved and
// tested, the consent to send selected text, and signing in to the cloud account
// with an e-mail code. They only call commands; they use what app.js shares
// (window.mirtelSettings) and give it back renderAi, wireAi and renderAccount.
(function () {
  'use strict';

  const page = window.mirtelSettings;
  const {$, el, fill, invoke, errorText, toast, edit, shortcutLabel} = page;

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
      return fill(
        'Khi chọn tác vụ, đoạn bôi đen được gửi tới {} và có thể được chuyển tiếp.',
        entry.server || 'máy chủ bạn nhập',
      );
    }
    return fill(
      'Khi chọn tác vụ, đoạn bôi đen được gửi thẳng tới {} bằng khóa API riêng, không qua máy chủ Mirtel.',
      entry.label,
    );
  }

  // A stored key shows at most its last four characters.
  function tailText(tail) {
    return Array.from(tail).slice(-4).join('');
  }

  async function renderAi() {
    let ai;
    try {
      ai = await invoke('ai_view');
    } catch {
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
        key.placeholder = entry.key_tail
          ? 'Đã lưu ••••' + tailText(entry.key_tail)
          : entry.needs_key
            ? 'Dán khóa API'
            : 'Không bắt buộc';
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
    } catch {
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
      state.append(
        el('button', {
          type: 'button',
          class: 'link',
          text: 'Đăng nhập',
          onclick: (e) => {
            e.preventDefault();
            $('tab-account').click();
          },
        }),
      );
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
        if (provider === 'custom')
          await invoke('edit_config', {path: ['ai', 'custom_url'], value: url});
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
    } catch {
      return;
    }
    // The cloud card follows a sign-in or sign-out made here at once.
    showCloudState(account.account);
    $('account-server').textContent = account.server
      ? fill('Máy chủ thử nghiệm: {}', account.server)
      : '';
    const parts = [];
    if (account.problem) parts.push(el('div', {class: 'banner', text: account.problem}));
    if (account.signed_in && account.account) {
      parts.push(
        el('div', {class: 'card'}, [
          el('p', {}, [
            el('b', {class: 'account-email', text: String(account.account.email || '')}),
          ]),
          signOutRow(),
        ]),
      );
    } else if (account.signed_in) {
      parts.push(
        el('div', {class: 'card'}, [
          el('p', {text: 'Đã đăng nhập trên máy này. Chưa tải được thông tin tài khoản.'}),
          signOutRow(),
        ]),
      );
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
      el('span', {class: 'note', text: 'Chỉ đăng xuất khỏi máy đang dùng.'}),
      button,
    ]);
  }

  function signInCard() {
    const email = el('input', {
      id: 'account-email',
      class: 'control',
      type: 'email',
      value: signin.email,
      spellcheck: false,
      autocomplete: 'email',
      'aria-label': 'Email',
      placeholder: 'ban@example.com',
    });
    const send = el('button', {
      type: 'button',
      class: signin.sent ? 'btn' : 'btn primary',
      text: signin.sent ? 'Gửi lại mã' : 'Gửi mã',
    });
    const sendCode = async () => {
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
    send.addEventListener('click', sendCode);
    email.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') sendCode();
    });
    const card = el('div', {class: 'card signin'}, [
      el('h2', {class: 'card-title', text: 'Đăng nhập hoặc tạo tài khoản'}),
      el('p', {
        class: 'note',
        text: 'Nhận mã 6 số qua email; tài khoản được tạo tự động nếu chưa có.',
      }),
      el('div', {class: 'toolbar'}, [email, send]),
    ]);
    if (signin.sent) {
      // Seven, not six: room for the space people type in the middle ("123 456").
      const code = el('input', {
        id: 'account-code',
        class: 'control code',
        inputmode: 'numeric',
        maxLength: 7,
        placeholder: '123456',
        autocomplete: 'one-time-code',
        'aria-label': 'Mã 6 số',
      });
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
        el('p', {
          class: 'note',
          text: fill(
            'Mã gửi tới {} có hiệu lực 10 phút; nếu chưa thấy, kiểm tra mục Cập nhật hoặc Thư rác.',
            signin.email,
          ),
        }),
        el('div', {class: 'toolbar'}, [code, verifyButton]),
      );
    }
    return card;
  }

  page.ai = {render: renderAi, wire: wireAi, renderAccount: renderAccount};
})();
