// make run's whole system in Debian's Chromium: demo/run.sh starts the back end
// and the bridge's demo build, the page's buttons call the bridge, and each
// reply and what reached the printer stand-ins is checked. Commands that this
// build of the bridge lacks are checked for the not-supported reply instead.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { filesIn, freePort, request, root, start, waitFor } from './common.mjs';

const buildDir = process.env.QEL_DEMO_BUILD_DIR || path.join(root, 'build/linux');
let dir;
let run;
let ports;
let context;
let page;
let commands;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-demo-browser-'));
  ports = { backend: await freePort(), printer: await freePort(), program: await freePort() };
  fs.mkdirSync(path.join(dir, 'run'));
  fs.writeFileSync(path.join(dir, 'run/id_cassa.txt'), '7\n');
  const env = { ...process.env, QEL_DEMO_RUN_DIR: path.join(dir, 'run'), QEL_DEMO_NO_LP: '1', QEL_DEMO_NO_BROWSER: '1',
    QEL_DEMO_BACKEND_PORT: ports.backend, QEL_DEMO_PRINTER_PORT: ports.printer };
  run = start('sh', [path.join(root, 'demo/run.sh'), buildDir, '-port', String(ports.program)], { env });
  await waitFor('the bridge', async () => (await request(`http://127.0.0.1:${ports.program}/ping`)).status === 200, 30000)
    .catch((error) => { throw new Error(`${error.message}\n${run.output}`); });

  context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = context.pages()[0] ?? await context.newPage();
  await page.goto(`http://127.0.0.1:${ports.backend}/autentica.asp?usaqps=1`);
});

after(async () => {
  await context?.close();
  if (run && run.exitCode === null) run.kill();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Clicks a button and returns the reply the page shows for it.
async function click(name) {
  const reply = page.locator(`#reply-${name}`);
  const before = Number(await reply.getAttribute('data-done') ?? 0);
  await page.click(`#btn-${name}`);
  await page.waitForFunction(([id, count]) => Number(document.getElementById(id).dataset.done ?? 0) > count,
    [`reply-${name}`, before]);
  return reply.textContent();
}

const tickets = () => path.join(dir, 'run/printed/tickets');
const newTicket = (count) => waitFor(`ticket ${count}`, () => {
  const jobs = filesIn(tickets()).filter((name) => name.endsWith('.prn'));
  return jobs.length === count && fs.readFileSync(path.join(tickets(), jobs[count - 1]));
});

test('ping lists the commands', async () => {
  const reply = await click('ping');
  const match = /^OK;Qel Printer Server 1\.4\.1 - comandi supportati: ([a-z,]+)$/.exec(reply);
  assert.ok(match, reply);
  commands = new Set(match[1].split(','));
  for (const name of ['ping', 'print', 'readposid', 'setprnpath', 'writefile']) assert.ok(commands.has(name), name);
});

test('printer path, then tickets as text and as ESC/POS bytes reach the TCP printer', async () => {
  assert.equal(await page.inputValue('#prnpath'), `127.0.0.1:${ports.printer}`);
  assert.equal(await click('setprnpath'), 'OK;il percorso di stampa è stato impostato');

  const text = 'Ingresso 1 - 12,00 EUR\nè valido oggi & domani\n';
  await page.fill('#ticket-text', text);
  assert.equal(await click('print-text'), 'OK;il titolo di accesso è stato stampato');
  assert.deepEqual(await newTicket(1), Buffer.from(text, 'utf8'));

  await page.fill('#ticket-bytes', 'bytes:27,64,68,69,77,79,10,29,86,0');
  assert.equal(await click('print-bytes'), 'OK;il titolo di accesso è stato stampato');
  assert.deepEqual(await newTicket(2), Buffer.from([27, 64, 68, 69, 77, 79, 10, 29, 86, 0]));
  await page.waitForFunction(() => document.querySelectorAll('#tickets tbody tr').length === 2);

  await page.fill('#ticket-bytes', 'bytes:27,,64');
  assert.match(await click('print-bytes'), /^KO;./);
  assert.equal(filesIn(tickets()).filter((name) => name.endsWith('.prn')).length, 2, 'nothing sent for a bad list');
});

test('cash-desk number and a file in the output share', async () => {
  assert.equal(await click('readposid'), 'OK;7');
  await page.fill('#file-name', 'reports/demo.txt');
  await page.fill('#file-content', 'totale 20,00 EUR');
  assert.equal(await click('writefile'), 'OK;il file è stato creato');
  assert.equal(fs.readFileSync(path.join(dir, 'run/qps_out_files/reports/demo.txt'), 'utf8'), 'totale 20,00 EUR');
  await page.fill('#file-name', '../escape.txt');
  assert.match(await click('writefile'), /^KO;./);
  assert.ok(!fs.existsSync(path.join(dir, 'run/escape.txt')));
});

test('receipt: receipts host, then a PDF rendered by the back end reaches the viewer', async () => {
  const receipts = path.join(dir, 'run/printed/receipts');
  if (!commands.has('setreceiptshost') || !commands.has('printsubtransaction')) {
    assert.equal(await click('setreceiptshost'), "KO;il comando '/setreceiptshost' non è supportato");
    assert.equal(await click('printsubtransaction'), "KO;il comando '/printsubtransaction' non è supportato");
    assert.deepEqual(filesIn(receipts), []);
    return;
  }
  assert.equal(await page.inputValue('#receipts-host'), `127.0.0.1:${ports.backend}`);
  assert.equal(await click('setreceiptshost'), "OK;l'host per il rendering delle ricevute è stato impostato");
  await page.fill('#area-id', 'A1 & B');
  await page.fill('#session-id', '42');
  await page.fill('#sub-transaction-id', '7');
  assert.equal(await click('printsubtransaction'), 'OK;');
  const [name] = filesIn(receipts);
  assert.ok(name, 'a receipt was filed');
  const pdf = fs.readFileSync(path.join(receipts, name), 'latin1');
  assert.ok(pdf.startsWith('%PDF-1.4') && pdf.endsWith('%%EOF\n'));
  assert.ok(pdf.includes('(Area      A1 & B)') && pdf.includes('(Sessione  42)') && pdf.includes('(Sub-trans 7)'));
});

test('quit without a browser of the bridge\'s own keeps it running; quit on the console stops everything', async () => {
  const reply = await click('quit');
  if (commands.has('quit')) {
    assert.equal(reply, 'KO;impossibile arrestare il client: il client non è in esecuzione');
  } else {
    assert.equal(reply, "KO;il comando '/quit' non è supportato");
  }
  assert.equal((await request(`http://127.0.0.1:${ports.program}/ping`)).status, 200);

  run.stdin.end('quit\n');
  const { code } = await Promise.race([run.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`run.sh still running\n${run.output}`)), 15000))]);
  assert.equal(code, 0, run.output);
  await assert.rejects(request(`http://127.0.0.1:${ports.backend}/`), 'the back end has stopped');
  await assert.rejects(request(`http://127.0.0.1:${ports.program}/ping`), 'the bridge has stopped');
});
