// Load timings of the settings page against the settings host: first contentful
// paint, the first view drawn, and a settings-changed redrawn. Reports the median
// and the 99th percentile over --loads=N loads (20 by default); never fails on time.
import {SettingsHost, launch} from './harness.mjs';

const loads = Number(
  (process.argv.find((a) => a.startsWith('--loads=')) || '--loads=20').split('=')[1],
);
const host = new SettingsHost();
await host.start();
const browser = await launch();

const samples = {fcp: [], firstView: [], redraw: []};
for (let i = 0; i < loads; i++) {
  const context = await browser.newContext({viewport: {width: 1000, height: 760}});
  const page = await context.newPage();
  await page.addInitScript(() => {
    // The moment the first view is drawn: the brand line gets the version.
    window.__times = {};
    new MutationObserver((records, observer) => {
      const brand = document.getElementById('brand-version');
      if (brand && brand.textContent.includes('·')) {
        window.__times.firstView = performance.now();
        observer.disconnect();
      }
    }).observe(document, {subtree: true, childList: true, characterData: true});
  });
  await page.goto(host.url(), {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready="1"]');
  await page.waitForFunction(
    () => performance.getEntriesByName('first-contentful-paint').length > 0,
  );
  const {fcp, firstView} = await page.evaluate(() => ({
    fcp: performance.getEntriesByName('first-contentful-paint')[0].startTime,
    firstView: window.__times.firstView,
  }));
  samples.fcp.push(fcp);
  samples.firstView.push(firstView);

  // From the event's arrival to the redraw of the brand line.
  await page.evaluate(() => {
    window.__redraw = new Promise((resolve) => {
      window.mirtelShell.listen('settings-changed', () => {
        const arrived = performance.now();
        new MutationObserver((records, observer) => {
          observer.disconnect();
          resolve(performance.now() - arrived);
        }).observe(document.getElementById('brand-version'), {
          childList: true,
          characterData: true,
          subtree: true,
        });
      });
    });
  });
  await waitForStream(page);
  await host.command('emit settings settings-changed');
  samples.redraw.push(await page.evaluate(() => window.__redraw));
  await context.close();
}

async function waitForStream(page) {
  await page.evaluate(() => {
    window.__pinged = false;
    window.mirtelShell.listen('ping', () => {
      window.__pinged = true;
    });
  });
  for (;;) {
    await host.command('emit settings ping');
    if (await page.evaluate(() => window.__pinged)) return;
    await new Promise((wake) => setTimeout(wake, 20));
  }
}

const quantile = (list, q) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};
const TARGETS = {fcp: 300, firstView: 500, redraw: 100};
for (const [name, list] of Object.entries(samples)) {
  const median = quantile(list, 0.5);
  const p99 = quantile(list, 0.99);
  console.log(
    `${name}: median ${median.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms over ${list.length} loads ` +
      `(target ${TARGETS[name]} ms${p99 <= TARGETS[name] ? '' : ', MISSED'})`,
  );
}
await browser.close();
host.stop();
