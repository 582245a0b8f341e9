// Pictures of every tab for a person to look at (CI artefacts, never compared):
// each tab at 1000 px in light and dark, two tabs at 700 and 560 px.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {SettingsHost, launch, openSettings, showTab} from './harness.mjs';

const OUT = process.env.MIRTEL_SCREENSHOTS || 'build/native/screenshots';
const host = new SettingsHost();
let browser;

before(async () => {
  mkdirSync(OUT, {recursive: true});
  await host.start();
  browser = await launch();
  // Some content on every tab, as a user who set things up would see it.
  await host.write('macros.txt', 'vn\tViệt Nam\nko\tkhông\n[zalo.exe]\ncc\tcảm ơn cả nhà\n');
  await host.write(
    'config.toml',
    '[typing]\nmacros_per_app = true\n[apps."zalo.exe"]\nmethod = "vni"\n' +
      'vietnamese = true\n[apps."excel.exe"]\nenabled = false\n',
  );
  await host.set('running', ['chrome.exe', 'excel.exe', 'winword.exe', 'zalo.exe']);
  await host.set('conflicts', [
    {
      id: 'ime',
      title: 'Bộ gõ khác đang bật',
      detail: 'Một bộ gõ tiếng Việt khác đang chạy.',
      action: 'Tắt bộ gõ kia',
    },
  ]);
  await host.set('busy_shortcuts', ['ctrl+alt+g']);
  await host.set('update', {
    state: 'available',
    version: '0.2.0',
    notes: 'Sửa lỗi gõ trong Excel.',
  });
});

after(async () => {
  await browser?.close();
  host.stop();
});

const TABS = ['typing', 'macros', 'apps', 'keys', 'ai', 'account', 'about'];

describe('screenshots', {timeout: 120000}, () => {
  for (const scheme of ['light', 'dark']) {
    test(`every tab at 1000 px, ${scheme}`, async () => {
      const {page, check, close} = await openSettings(browser, host, {colorScheme: scheme});
      // The scheme's own tokens: ground, text and accent.
      const expected =
        scheme === 'light'
          ? ['rgb(247, 246, 242)', 'rgb(23, 24, 28)', 'rgb(196, 64, 31)']
          : ['rgb(23, 24, 28)', 'rgb(237, 235, 230)', 'rgb(240, 113, 79)'];
      const read = () => {
        const s = getComputedStyle(document.body);
        const accent = getComputedStyle(document.querySelector('.switch:checked')).backgroundColor;
        return [s.backgroundColor, s.color, accent];
      };
      // A switch may still be in its colour transition when the page is first drawn.
      await page
        .waitForFunction(
          (want) => {
            const s = getComputedStyle(document.body);
            const accent = getComputedStyle(
              document.querySelector('.switch:checked'),
            ).backgroundColor;
            return JSON.stringify([s.backgroundColor, s.color, accent]) === JSON.stringify(want);
          },
          expected,
          {timeout: 3000},
        )
        .catch(() => {});
      assert.deepEqual(await page.evaluate(read), expected);
      for (const tab of TABS) {
        await showTab(page, tab);
        if (tab === 'apps') await page.waitForSelector('#running-chips .chip');
        if (tab === 'account') await page.waitForSelector('#account-body .card');
        const path = join(OUT, `settings-${tab}-1000-${scheme}.png`);
        await page.screenshot({path, fullPage: true});
      }
      await check();
      await close();
    });
  }

  for (const width of [700, 560]) {
    test(`two tabs at ${width} px`, async () => {
      const {page, check, close} = await openSettings(browser, host, {width});
      for (const tab of ['typing', 'ai']) {
        await showTab(page, tab);
        await page.screenshot({
          path: join(OUT, `settings-${tab}-${width}-light.png`),
          fullPage: true,
        });
      }
      // Below 720 px the sidebar is a row of tabs above the content.
      const nav = await page.locator('#nav').boundingBox();
      const main = await page.locator('main').boundingBox();
      assert.ok(nav.y + nav.height <= main.y + 1, 'the tabs sit above the content');
      await check();
      await close();
    });
  }
});
