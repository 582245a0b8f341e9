// The keyboard focus on both pages, as the styles draw it: every control that can
// take the focus, in light and dark, shows a solid ring at least 2 px wide whose
// colour has at least 3:1 contrast with what lies behind it (the non-text contrast
// that WCAG 2.2 asks of a focus indicator).
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {AiPageHost, opening, view} from './ai_host.mjs';
import {launch, openSettings, settingsSuite, showTab} from './harness.mjs';
import {recordProblems} from './host_process.mjs';

const suite = settingsSuite();
const {host} = suite;
const SCHEMES = ['light', 'dark'];
const TABS = ['typing', 'macros', 'apps', 'keys', 'ai', 'account', 'about'];

// Focuses each control inside `scope` that can take the focus and is shown, and
// returns the ones whose ring is missing, thin or too faint, each with its reading.
// A key is pressed first, so that a focus given by script is drawn as a keyboard
// user's is.
async function faintRings(page, scope) {
  await page.keyboard.press('Shift');
  return page.evaluate((scopeSelector) => {
    const rgba = (text) => {
      const parts = text.match(/[\d.]+/g).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const luminance = (c) => {
      const lin = (v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
    };
    const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3]));
    // What shows around the element: its ancestors' backgrounds laid over each
    // other, down to the first opaque one (the canvas when there is none).
    const canvas =
      matchMedia('(prefers-color-scheme: dark)').matches &&
      getComputedStyle(document.documentElement).colorScheme.includes('dark')
        ? [18, 18, 18, 1]
        : [255, 255, 255, 1];
    const behind = (el) => {
      const layers = [];
      for (let at = el.parentElement; at; at = at.parentElement) {
        const colour = rgba(getComputedStyle(at).backgroundColor);
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] >= 1) break;
      }
      if (layers.length === 0 || layers[layers.length - 1][3] < 1) layers.push(canvas);
      return layers.reduceRight((below, layer) => [...over(layer, below), 1]);
    };
    const name = (el) =>
      el.id ||
      el.getAttribute('aria-label') ||
      el.title ||
      (el.textContent || '').trim().slice(0, 30) ||
      el.outerHTML.slice(0, 60);
    const selector = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
    const found = [];
    let looked = 0;
    for (const el of document.querySelectorAll(`${scopeSelector} :is(${selector})`)) {
      if (el.disabled || el.getClientRects().length === 0) continue;
      if (getComputedStyle(el).visibility !== 'visible') continue;
      el.focus();
      if (document.activeElement !== el) continue;
      looked++;
      const style = getComputedStyle(el);
      const ring = rgba(style.outlineColor);
      const ground = behind(el);
      const [a, b] = [luminance(over(ring, ground)), luminance(ground)];
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const width = parseFloat(style.outlineWidth);
      if (
        !el.matches(':focus-visible') ||
        style.outlineStyle !== 'solid' ||
        width < 2 ||
        ratio < 3
      ) {
        found.push(
          `${name(el)}: ${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ` +
            `on rgb(${ground.slice(0, 3).map(Math.round).join(', ')}), ${ratio.toFixed(2)}:1`,
        );
      }
    }
    return {looked, found};
  }, scope);
}

describe('focus rings', {timeout: 150000}, () => {
  before(async () => {
    // Something on every tab that can take the focus: table rows, app cards, a
    // conflict, an update to install, a signed-in account.
    await host.write('macros.txt', 'vn\tViệt Nam\n[zalo.exe]\ncc\tcảm ơn cả nhà\n');
    await host.write(
      'config.toml',
      '[typing]\nmacros_per_app = true\n[apps."zalo.exe"]\nmethod = "vni"\n',
    );
    await host.set('running', ['chrome.exe', 'zalo.exe']);
    await host.set('conflicts', [
      {id: 'ime', title: 'Bộ gõ khác', detail: 'Đang chạy.', action: 'Tắt bộ gõ kia'},
    ]);
    await host.set('update', {state: 'available', version: '0.2.0', notes: ''});
  });

  for (const scheme of SCHEMES) {
    test(`every control of the settings page, ${scheme}`, async () => {
      const {page, check, close} = await openSettings(suite.browser, host, {colorScheme: scheme});
      let looked = 0;
      const found = [];
      for (const tab of TABS) {
        await showTab(page, tab);
        if (tab === 'apps') await page.waitForSelector('#running-chips .chip');
        if (tab === 'account') await page.waitForSelector('#account-email');
        const seen = await faintRings(page, 'body');
        looked += seen.looked;
        found.push(...seen.found.map((f) => `${tab}: ${f}`));
      }
      // The dialog's own button.
      await page.evaluate(() => document.getElementById('macro-dialog').showModal());
      const dialog = await faintRings(page, '#macro-dialog');
      assert.equal(dialog.looked, 1);
      found.push(...dialog.found);
      assert.ok(looked > 60, `only ${looked} controls were looked at`);
      assert.deepEqual([...new Set(found)], []);
      await page.keyboard.press('Escape');
      await check();
      await close();
    });
  }
});

describe('focus rings of the AI popup page', {timeout: 150000}, () => {
  const ai = new AiPageHost();
  let browser;

  before(async () => {
    await ai.start();
    browser = await launch();
    await ai.reply('ai_view', view());
  });

  after(async () => {
    await browser?.close();
    ai.stop();
  });

  // Each view with what it shows, reached as a user reaches it.
  const VIEWS = [
    ['view-menu', (page) => ai.open(page, opening('Xin chao ban'), 'view-menu')],
    [
      'view-notes',
      async (page) => {
        await ai.open(page, opening('Anh ơi còn hàng không?'), 'view-menu');
        await page.keyboard.press('7');
      },
    ],
    [
      'view-result',
      async (page) => {
        await ai.open(page, opening('một đoạn dài'), 'view-menu');
        await page.keyboard.press('6');
        await ai.stream(['Ý chính.']);
        await page.waitForFunction(() => !document.getElementById('copy').disabled);
      },
    ],
    [
      'view-compare',
      async (page) => {
        await ai.open(page, opening('Toi thich hoc sach.'), 'view-menu');
        await page.keyboard.press('1');
        await ai.stream(['Tôi thích học sách.']);
        await page.waitForSelector('#new-text .piece');
      },
    ],
    [
      'view-feedback',
      async (page) => {
        await ai.open(page, opening('ko biết nữa'), 'view-menu');
        await page.keyboard.press('9');
        await page.waitForSelector('#view-notes:not([hidden])');
        await page.keyboard.press('Enter');
        await ai.stream([
          JSON.stringify({
            overall: 'Ổn.',
            items: [{kind: 'spelling', quote: 'ko', suggest: 'không', why: ''}],
          }),
        ]);
        await page.waitForSelector('#fb-items input[type=checkbox]');
      },
    ],
    [
      'view-compose',
      (page) => ai.open(page, opening('', {mode: 'compose', insertable: true}), 'view-compose'),
    ],
    [
      'view-setup',
      async (page) => {
        await ai.reply('ai_view', view('custom', {}, false));
        await ai.open(page, opening('a'), 'view-setup');
        await ai.reply('ai_view', view());
      },
    ],
  ];

  for (const scheme of SCHEMES) {
    test(`every control of every view, ${scheme}`, async () => {
      const context = await browser.newContext({
        viewport: {width: 540, height: 440},
        colorScheme: scheme,
      });
      const page = await context.newPage();
      const problems = [];
      await recordProblems(page, problems);
      await page.goto(ai.url(), {waitUntil: 'load'});
      let looked = 0;
      const found = [];
      for (const [id, reach] of VIEWS) {
        await reach(page);
        await page.waitForSelector(`#${id}:not([hidden])`);
        // The header, the source section and the view shown.
        const seen = await faintRings(page, `:is(#header, #source, #${id})`);
        assert.ok(seen.looked >= 2, `${id}: only ${seen.looked} controls`);
        looked += seen.looked;
        found.push(...seen.found.map((f) => `${id}: ${f}`));
      }
      assert.ok(looked > 25, `only ${looked} controls were looked at`);
      assert.deepEqual(found, []);
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(
        problems.filter((p) => !p.includes('favicon')),
        [],
      );
      await context.close();
    });
  }
});
