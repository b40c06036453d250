// Opens a report page from its file in headless Chromium, 360 px wide as a
// phone, through the DevTools protocol on a pipe, and prints what the
// rendered page shows as one JSON document: the summary, each controller's
// verdict, lists and plots, the elements that overflow the viewport, the
// same printed on A4, and every request the page made. Keeps a screenshot of
// the whole page.
//
// usage: node report_page.js PAGE.html SCREENSHOT.png

'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const kWidth = 360;
const kHeight = 740;
const kTimeLimitMs = 30000;
// A4 less the page's 14 mm margins, in CSS pixels (96 per inch).
const kPrintWidth = Math.floor(((210 - 2 * 14) / 25.4) * 96);

// Runs in the page: the elements wider than the viewport, and how wide the
// page is.
function readWidths() {
  const width = window.innerWidth;
  return {
    viewportWidth: width,
    scrollWidth: document.documentElement.scrollWidth,
    overflowing: Array.from(document.querySelectorAll('body *'))
      .filter((e) => e.getBoundingClientRect().right > width + 0.5)
      .slice(0, 20)
      .map((e) => e.tagName.toLowerCase() + (e.className ? '.' + e.className : '')),
  };
}

// Runs in the page: what a reader sees, read from the rendered DOM.
function readPage() {
  const texts = (root, selector) =>
    Array.from(root.querySelectorAll(selector), (e) => e.textContent.trim());
  return {
    title: document.title,
    summary: {
      verdict: texts(document, '#summary .verdict')[0] || null,
      rows: Array.from(document.querySelectorAll('#summary tbody tr'), (row) =>
        texts(row, 'td')),
    },
    controllers: Array.from(document.querySelectorAll('section.controller'), (section) => ({
      title: texts(section, 'h2')[0],
      verdict: texts(section, '.verdict')[0],
      problems: texts(section, 'ul.problems li'),
      warnings: texts(section, 'ul.warnings li'),
      notes: texts(section, 'ul.notes li'),
      inputs: Array.from(section.querySelectorAll('table.inputs tbody tr'), (row) =>
        texts(row, 'td')),
      plots: Array.from(section.querySelectorAll('svg.plot'), (svg) => ({
        label: svg.getAttribute('aria-label'),
        points: svg.querySelectorAll('circle.sample').length,
        shown: svg.getBoundingClientRect().width > 0,
      })),
    })),
  };
}

function main() {
  const [page, screenshot] = process.argv.slice(2);
  if (!page || !screenshot) {
    console.error('usage: node report_page.js PAGE.html SCREENSHOT.png');
    process.exit(2);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'report-page-'));
  const browser = spawn('chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
    '--no-first-run', '--no-default-browser-check', '--disable-extensions',
    '--disable-background-networking', '--disable-sync', '--disable-component-update',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
  let browserErrors = '';
  browser.stderr.on('data', (chunk) => { browserErrors += chunk; });

  const toBrowser = browser.stdio[3];
  const fromBrowser = browser.stdio[4];
  const pending = new Map();
  const listeners = [];
  let nextId = 1;
  let buffered = '';
  fromBrowser.on('data', (chunk) => {
    buffered += chunk.toString('utf8');
    for (let end; (end = buffered.indexOf('\0')) >= 0;) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) {
          reject(new Error(JSON.stringify(message.error)));
        } else {
          resolve(message.result);
        }
      } else if (message.method) {
        listeners.forEach((listen) => listen(message));
      }
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  const event = (name) => new Promise((resolve) => {
    listeners.push((message) => { if (message.method === name) resolve(message.params); });
  });

  // The browser runs in a process group of its own, so that its helper
  // processes end with it; the profile is removed once it has exited (a
  // helper may still be closing files in it for a moment: tried again, and
  // a profile left behind is said but fails nothing).
  const finish = (code, output) => {
    if (output) {
      process.stdout.write(JSON.stringify(output) + '\n');
    }
    process.exitCode = code;
    browser.once('exit', () => {
      try {
        fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.error(`browser profile ${profile} left behind: ${error.message}`);
      }
    });
    process.kill(-browser.pid, 'SIGTERM');
  };
  const limit = setTimeout(() => {
    console.error(`no result within ${kTimeLimitMs} ms\n${browserErrors}`);
    finish(1);
  }, kTimeLimitMs);

  (async () => {
    const requests = [];
    listeners.push((message) => {
      if (message.method === 'Network.requestWillBeSent') {
        requests.push(message.params.request.url);
      }
    });
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Network.enable', {}, sessionId);
    await send('Page.enable', {}, sessionId);
    await send('Emulation.setDeviceMetricsOverride',
      { width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: true }, sessionId);
    const loaded = event('Page.loadEventFired');
    const url = pathToFileURL(path.resolve(page)).href;
    await send('Page.navigate', { url }, sessionId);
    await loaded;
    const evaluate = async (fn) => (await send('Runtime.evaluate',
      { expression: `(${fn.toString()})()`, returnByValue: true }, sessionId)).result.value;
    const shown = Object.assign(await evaluate(readPage), await evaluate(readWidths));
    const { cssContentSize } = await send('Page.getLayoutMetrics', {}, sessionId);
    const shot = await send('Page.captureScreenshot', {
      format: 'png',
      captureBeyondViewport: true,
      clip: { x: 0, y: 0, width: kWidth, height: Math.ceil(cssContentSize.height), scale: 1 },
    }, sessionId);
    fs.writeFileSync(screenshot, Buffer.from(shot.data, 'base64'));
    // Printed: the print style on an A4 page's width.
    await send('Emulation.setEmulatedMedia', { media: 'print' }, sessionId);
    await send('Emulation.setDeviceMetricsOverride',
      { width: kPrintWidth, height: kHeight, deviceScaleFactor: 1, mobile: false }, sessionId);
    const printed = await evaluate(readWidths);
    clearTimeout(limit);
    finish(0, { url, requests, page: shown, printed });
  })().catch((error) => {
    clearTimeout(limit);
    console.error(`${error.message}\n${browserErrors}`);
    finish(1);
  });
}

main();
