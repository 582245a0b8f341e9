// The AI popup page in headless Chromium, served by the real bridge; the agent's
// popup commands are faked by the host (each call is printed), the AI core's pure
// commands are the real ones, and the test plays the agent's events.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';

import {AiPageHost, opening, shownViews, view} from '../../ui/tests/ai_host.mjs';
import {CHROMIUM, chromium, recordProblems} from '../../ui/tests/host_process.mjs';

const host = new AiPageHost();
let browser;
let page;
let problems;

before(async () => {
  await host.start();
  browser = await chromium.launch({executablePath: CHROMIUM, headless: true, args: ['--no-sandbox']});
  const context = await browser.newContext({viewport: {width: 480, height: 360}});
  page = await context.newPage();
  problems = [];
  await recordProblems(page, problems);
  await page.goto(`http://127.0.0.1:${host.port}/ai.html#${host.token}`, {waitUntil: 'load'});
  await host.until(async () => {
    await host.command('streams');
    return true;
  });
  await host.reply('ai_view', view());
});

after(async () => {
  await browser?.close();
  host.stop();
});

const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const shown = () => shownViews(page);
const openWith = (payload, viewId) => host.open(page, payload, viewId);
const stream = (pieces) => host.stream(pieces);

describe('AI popup page', {timeout: 120000}, () => {
  test('the menu lists the tasks, sizes itself and runs nothing while too long', async () => {
    const from = host.calls.length;
    await openWith(opening('Xin chao ban'), 'view-menu');
    assert.equal(await page.locator('.task').count(), 9);
    assert.equal(await text('source-label'), 'Sẽ gửi tới AI: đoạn đã chọn (12 ký tự)');
    assert.equal(await text('hint'), '↑↓ chọn · Esc đóng');
    const sized = await host.call('ai_size', from);
    assert.equal(sized.args.width, 480);
    assert.ok(Number.isInteger(sized.args.height) && sized.args.height > 100, JSON.stringify(sized));

    await openWith(opening('x'.repeat(9000), {too_long: true}), 'view-menu');
    assert.equal(await text('source-warning'), 'Đoạn chữ dài quá 8.000 ký tự: bôi đen đoạn ngắn hơn.');
    const before = host.calls.length;
    await page.locator('.task').first().click();
    await page.keyboard.press('Enter');
    await page.keyboard.press('3');
    assert.ok((await shown()).includes('view-menu'));
    assert.ok(!host.calls.slice(before).some((c) => c.name === 'ai_run'));

    await openWith(opening('số 4111', {sensitive: ['số thẻ', 'mật khẩu']}), 'view-menu');
    assert.equal(await text('source-warning'), 'Đoạn chữ có số thẻ, mật khẩu: xem lại trước khi gửi.');
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
  });

  test('setup screens', async () => {
    const rows = [
      [opening('  '), view('custom', {base_url: ''}), 'Chưa lấy được đoạn bôi đen', false],
      [opening('a'), view('custom', {base_url: ' '}), 'Chưa có địa chỉ máy chủ tùy chỉnh', true],
      [opening('a'), view('cloud', {signed_in: false}), 'Chưa đăng nhập tài khoản Mirtel', true],
      [opening('a'), view('gemini', {key_tail: ''}), 'Chưa có khóa API của gemini', true],
      [opening('a'), view('openai', {model: ''}), 'Chưa có tên model của openai', true],
      [opening('a'), view('custom', {}, false), 'Chưa cho phép gửi đoạn chữ tới AI', true],
    ];
    for (const [payload, v, title, settings] of rows) {
      await host.reply('ai_view', v);
      await openWith(payload, 'view-setup');
      assert.equal(await text('setup-title'), title);
      assert.equal(await page.locator('#setup-settings').isVisible(), settings, title);
      const focused = await page.evaluate(() => document.activeElement.id);
      assert.equal(focused, settings ? 'setup-settings' : 'setup-close', title);
    }
    await host.reject('ai_view', 'Không đọc được cấu hình.');
    await openWith(opening('a'), 'view-setup');
    assert.equal(await text('setup-title'), 'Lỗi');
    assert.equal(await text('setup-text'), 'Không đọc được cấu hình.');
    await host.reply('ai_view', view());
  });

  test('menu keys', async () => {
    await openWith(opening('abc'), 'view-menu');
    const selected = () => page.evaluate(() =>
      Array.from(document.querySelectorAll('.task')).findIndex((t) => t.classList.contains('selected')));
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), 7);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(), 1);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await selected(), 8);
    await page.keyboard.press('h');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'free-input');
    assert.equal(await page.inputValue('#free-input'), 'h');

    await openWith(opening('abc'), 'view-menu');
    await page.keyboard.press('9');
    await host.until(async () => (await shown()).includes('view-notes'));
    assert.equal(await text('notes-go'), 'Góp ý');
    const from = host.calls.length;
    await page.keyboard.type('  gửi sếp ');
    await page.keyboard.press('Enter');
    const run = await host.call('ai_run', from);
    assert.deepEqual(run.args, {task: 'feedback', request: 'gửi sếp'});
  });

  test('a streamed answer fills the result box and Enter replaces it', async () => {
    await openWith(opening('một đoạn dài'), 'view-menu');
    const from = host.calls.length;
    await page.keyboard.press('6');
    assert.deepEqual((await host.call('ai_run', from)).args, {task: 'summary', request: null});
    assert.equal(await text('result-status'), '· Đang viết…');
    await host.emit('ai-event', {kind: 'text', text: 'Ý '});
    await host.until(async () => (await page.inputValue('#answer')) === 'Ý ');
    await stream(['chính.']);
    await host.until(async () => (await text('result-status')) === '· Xong — sửa được trước khi dùng');
    assert.equal(await page.inputValue('#answer'), 'Ý chính.');
    const before = host.calls.length;
    await page.keyboard.press('Enter');
    const replace = await host.call('ai_replace', before);
    assert.deepEqual(replace.args, {text: 'Ý chính.', task: null});
    const counted = host.calls.slice(before).find((c) => c.name === 'ai_count');
    assert.deepEqual(counted.args, {task: 'summary', action: 'replaced', n: 1});

    // A rejected run shows the sentence; events after it are ignored.
    await host.reject('ai_run', 'Chưa bôi đen chữ nào.');
    await openWith(opening('x'), 'view-menu');
    await page.keyboard.press('6');
    await host.until(async () => (await text('result-status')) === '· Chưa bôi đen chữ nào.');
    await host.emit('ai-event', {kind: 'text', text: 'muộn'});
    await host.emit('ai-event', {kind: 'error', text: 'x'});
    assert.equal(await page.inputValue('#answer'), '');
    await host.reply('ai_run', null);
  });

  test('gaps in a reply block it; a compose with brackets does not', async () => {
    await openWith(opening('Anh ơi còn hàng không?'), 'view-menu');
    await page.keyboard.press('7');
    await host.until(async () => (await shown()).includes('view-notes'));
    await page.keyboard.press('Enter');
    await host.until(async () => (await shown()).includes('view-result'));
    await stream(['Chào [tên khách], còn ạ.']);
    await host.until(async () => (await text('result-status')).startsWith('· Còn chỗ trống'));
    assert.equal(await text('result-status'), '· Còn chỗ trống: [tên khách]. Điền xong mới dùng được.');
    assert.equal(await page.locator('#copy').isDisabled(), true);
    assert.equal(await page.locator('#replace').isVisible(), false);
    await page.fill('#answer', 'Chào chị, còn ạ.');
    assert.equal(await page.locator('#copy').isDisabled(), false);
    assert.equal(await page.locator('#replace').isVisible(), false);

    await openWith(opening('', {mode: 'compose', insertable: true, max_chars: 2000}), 'view-compose');
    assert.equal(await text('compose-count'), '0 / 2.000');
    await page.fill('#compose-input', 'a'.repeat(1234));
    assert.equal(await text('compose-count'), '1.234 / 2.000');
    await page.fill('#compose-input', 'b'.repeat(2100));
    assert.equal((await page.inputValue('#compose-input')).length, 2000);
    await page.fill('#compose-input', 'Viết thư mời');
    const from = host.calls.length;
    await page.keyboard.press('Control+Enter');
    assert.deepEqual((await host.call('ai_compose', from)).args, {request: 'Viết thư mời'});
    assert.equal(await text('replace-label'), 'Chèn');
    await stream(['Kính gửi [tên], mời [ngày].']);
    await host.until(async () => (await text('result-status')) === '· Xong · còn 2 chỗ [...] cần điền');
    assert.equal(await page.locator('#replace').isDisabled(), false);
    await page.focus('#answer');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');  // edits, never inserts
    assert.equal(await page.inputValue('#answer'), 'Kính gửi [tên], mời [ngày].\n');
    assert.ok(!host.calls.slice(from).some((c) => c.name === 'ai_replace'));
  });

  test('compare: toggles and statuses', async () => {
    await openWith(opening('Toi thich hoc sach va ban thich choi bong va anh thich ngu.'), 'view-menu');
    await page.keyboard.press('1');
    await stream(['Tôi thich hoc sach va bạn thich choi bong va ảnh thich ngu.']);
    await host.until(async () => (await shown()).includes('view-compare'));
    const status = await text('compare-status');
    const fixes = Number(/Sửa (\d+) lỗi/.exec(status)?.[1]);
    assert.ok(fixes >= 2, status);
    await page.locator('#new-text .piece').first().click();
    assert.equal(await text('compare-status'), `· Sửa ${fixes - 1}/${fixes} lỗi · giữ 1 chữ cũ`);
    assert.match(await page.locator('#new-text .piece.kept').getAttribute('title'), /^Bấm để sửa thành "/);
    const from = host.calls.length;
    await page.keyboard.press('Enter');
    const replace = await host.call('ai_replace', from);
    assert.equal(replace.args.task, 'fix');
    assert.notEqual(replace.args.text, 'Tôi thich hoc sach va bạn thich choi bong va ảnh thich ngu.');
    const kept = host.calls.slice(from).find((c) => c.name === 'ai_count' && c.args.action === 'kept');
    assert.deepEqual(kept.args, {task: 'fix', action: 'kept', n: 1});
    while ((await page.locator('#new-text .piece:not(.kept)').count()) > 0)
      await page.locator('#new-text .piece:not(.kept)').first().click();
    assert.equal(await page.locator('#c-replace').isDisabled(), true);

    // Nothing to correct: the agent is told, the popup does not stay.
    await openWith(opening('Tôi đi học.'), 'view-menu');
    const before = host.calls.length;
    await page.keyboard.press('1');
    await stream(['Tôi đi học.']);
    assert.deepEqual((await host.call('ai_nothing', before)).args, {task: 'fix'});
  });

  test('feedback: checkboxes and apply', async () => {
    const original = 'ko biết nữa';
    await openWith(opening(original), 'view-menu');
    await page.keyboard.press('9');
    await host.until(async () => (await shown()).includes('view-notes'));
    await page.keyboard.press('Enter');
    await stream([JSON.stringify({overall: 'Ổn.', items: [
      {kind: 'spelling', quote: 'ko', suggest: 'không', why: 'viết tắt'},
      {kind: 'style', quote: 'không có', suggest: 'x', why: ''},
    ]})]);
    await host.until(async () => (await shown()).includes('view-feedback'));
    assert.equal(await text('fb-status'), '· 2 góp ý · đã chọn 1/1 để áp dụng');
    assert.equal(await page.locator('#fb-items input[type=checkbox]').count(), 1);
    assert.match(await text('fb-items'), /Không thấy đúng chữ này trong đoạn chọn/);
    const from = host.calls.length;
    await page.click('#fb-apply');
    assert.deepEqual((await host.call('ai_replace', from)).args, {text: 'không biết nữa', task: 'feedback'});
    await page.click('#fb-copy');
    const copy = await host.call('ai_copy', from);
    assert.equal(copy.args.text,
                 'Ổn.\n\nChính tả & ngữ pháp:\n- "ko" → "không" (viết tắt)\n\nCâu chữ & văn phong:\n- "không có" → "x"');

    await openWith(opening(original), 'view-menu');
    await page.keyboard.press('9');
    await host.until(async () => (await shown()).includes('view-notes'));
    await page.keyboard.press('Enter');
    await stream(['không phải JSON']);
    await host.until(async () => (await text('result-status')).includes('không trả đúng dạng'));
    assert.equal(await page.locator('#replace').isVisible(), false);
    assert.equal(await page.locator('#copy').isDisabled(), false);
  });

  test('a copy the clipboard refused is said in the status of every view that copies', async () => {
    const refused = 'Không chép được vào bảng tạm: bấm Chép lần nữa.';
    await host.reject('ai_copy', refused);
    const feedback = JSON.stringify({overall: 'Ổn.', items: [{kind: 'spelling', quote: 'ko', suggest: 'không', why: ''}]});
    const rows = [
      ['6', false, 'Ý chính.', 'view-result', '#copy', 'result-status'],
      ['1', false, 'Tôi đi hoc.', 'view-compare', '#c-copy', 'compare-status'],
      ['9', true, feedback, 'view-feedback', '#fb-copy', 'fb-status'],
    ];
    for (const [key, notes, answer, viewId, button, statusId] of rows) {
      await openWith(opening('ko Tôi đi học.'), 'view-menu');
      await page.keyboard.press(key);
      if (notes) {
        await host.until(async () => (await shown()).includes('view-notes'));
        await page.keyboard.press('Enter');
      }
      await stream([answer]);
      await host.until(async () => (await shown()).includes(viewId), viewId);
      const from = host.calls.length;
      await page.click(button);
      await host.call('ai_copy', from);
      await host.until(async () => (await text(statusId)) === '· ' + refused, `${viewId}: ${await text(statusId)}`);
      assert.ok(await page.locator('#' + statusId).evaluate((el) => el.classList.contains('error')));
      assert.ok((await shown()).includes(viewId), 'the view stays');
    }
    await host.reply('ai_copy', null);
  });

  test('Escape closes from every view, also while running', async () => {
    const payloads = [
      [opening('a'), 'view-menu', null],
      [opening('a'), 'view-notes', '7'],
      [opening('a'), 'view-result', '6'],
      [opening(''), 'view-setup', null],
      [opening('', {mode: 'compose'}), 'view-compose', null],
    ];
    for (const [payload, target, key] of payloads) {
      await openWith(payload, key ? 'view-menu' : target);
      if (key) {
        await page.keyboard.press(key);
        await host.until(async () => (await shown()).includes(target));
      }
      const from = host.calls.length;
      await page.keyboard.press('Escape');
      await host.call('ai_close', from);
    }
  });

  test('markup from outside shows as text and runs nothing', async () => {
    const bad = '<img src=x onerror="window.__ran=1"></textarea><b>đậm</b>';
    await openWith(opening(bad), 'view-menu');
    assert.equal(await page.evaluate(() => document.getElementById('quote').textContent), bad);
    await page.keyboard.press('6');
    await stream([bad]);
    await host.until(async () => (await page.inputValue('#answer')) === bad);
    await openWith(opening(bad), 'view-menu');
    await page.keyboard.press('6');
    await host.emit('ai-event', {kind: 'error', text: bad});
    await host.until(async () => (await text('result-status')) === '· ' + bad);
    await openWith(opening('ko ' + bad), 'view-menu');
    await page.keyboard.press('9');
    await host.until(async () => (await shown()).includes('view-notes'));
    await page.keyboard.press('Enter');
    await stream([JSON.stringify({overall: bad, items: [{kind: 'spelling', quote: 'ko', suggest: bad, why: bad}]})]);
    await host.until(async () => (await shown()).includes('view-feedback'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#view-feedback img, #view-feedback b').length), 0);
    await openWith(opening('a ' + bad), 'view-menu');
    await page.keyboard.press('1');
    await stream(['b ' + bad]);
    await host.until(async () => (await shown()).includes('view-compare'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('img:not(.logo), b').length), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(problems.filter((p) => !p.includes('favicon')), []);
  });

  test('time from an event to the text in the box (printed)', async () => {
    const times = [];
    for (let i = 0; i < 30; i++) {
      await openWith(opening('đo'), 'view-menu');
      await page.keyboard.press('6');
      await host.until(async () => (await shown()).includes('view-result'));
      await page.evaluate(() => {
        window.__seen = new Promise((resolve) => {
          const box = document.getElementById('answer');
          const check = () => (box.value ? resolve(performance.now()) : requestAnimationFrame(check));
          check();
        });
      });
      const start = Date.now();
      await host.emit('ai-event', {kind: 'text', text: 'x'});
      await page.evaluate(() => window.__seen);
      times.push(Date.now() - start);
    }
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(`event to answer box: median ${at(0.5)} ms, p99 ${at(0.99)} ms (upper bounds, test round trip included)`);
  });
});
