// The demo back end as the bridge and the page use it, and the viewer
// stand-in it serves; no browser needed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { filesIn, freePort, request, root, start, waitFor } from './common.mjs';

const deps = path.join(root, 'demo/backend/deps');
let dir;
let backend;
let base;
let printerPort;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-demo-backend-'));
  const backendPort = await freePort();
  printerPort = await freePort();
  base = `http://127.0.0.1:${backendPort}`;
  backend = start('node', [path.join(root, 'demo/backend/server.js')], {
    cwd: dir,
    env: { ...process.env, QEL_DEMO_BACKEND_PORT: backendPort, QEL_DEMO_PRINTER_PORT: printerPort, QEL_DEMO_PROGRAM_PORT: 2999 },
  });
  await waitFor('the back end', async () => (await request(`${base}/`)).status === 200);
});

after(() => {
  backend?.kill();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('host probe and sign-in page', async () => {
  assert.equal((await request(`${base}/`)).status, 200);
  const page = await request(`${base}/autentica.asp?usaqps=1`);
  assert.equal(page.status, 200);
  const html = page.body.toString();
  assert.doesNotMatch(html, /\{\{/, 'every placeholder is filled');
  assert.match(html, /value="2999"/);
  assert.match(html, new RegExp(`value="127\\.0\\.0\\.1:${printerPort}"`));
  assert.equal((await request(`${base}/nothing-here`)).status, 404);
});

test('support executables: HEAD gives the date, GET the bytes', async () => {
  for (const name of ['iv.exe', 'spdf.exe']) {
    const url = `${base}/download/apps/qelprn/deps/${name}`;
    const head = await request(url, { method: 'HEAD' });
    assert.equal(head.status, 200, name);
    assert.equal(head.body.length, 0);
    const lastModified = head.headers['last-modified'];
    assert.match(lastModified, /^[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT$/);
    const mtime = Math.floor(fs.statSync(path.join(deps, name)).mtimeMs / 1000) * 1000;
    assert.equal(Date.parse(lastModified), mtime);
    const get = await request(url);
    assert.equal(get.status, 200);
    assert.deepEqual(get.body, fs.readFileSync(path.join(deps, name)));
  }
  assert.equal((await request(`${base}/download/apps/qelprn/deps/other.exe`)).status, 404);
  assert.equal((await request(`${base}/download/apps/qelprn/deps/../server.js`)).status, 404);
});

// Offsets in the cross-reference table must point at their objects, or a
// strict reader refuses the file.
function checkPdf(pdf) {
  const text = pdf.toString('latin1');
  assert.ok(text.startsWith('%PDF-1.4\n'));
  assert.ok(text.endsWith('%%EOF\n'));
  const startxref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
  assert.ok(text.startsWith('xref\n', startxref));
  const [, count, rows] = /^xref\n0 (\d+)\n((?:\d{10} \d{5} [nf] \n)+)/.exec(text.slice(startxref));
  const entries = rows.trim().split('\n');
  assert.equal(entries.length, Number(count));
  entries.slice(1).forEach((row, index) => {
    assert.ok(text.startsWith(`${index + 1} 0 obj\n`, Number(row.slice(0, 10))), `object ${index + 1}`);
  });
  const length = Number(/\/Length (\d+) >>\nstream\n/.exec(text)[1]);
  const streamStart = text.indexOf('stream\n') + 'stream\n'.length;
  assert.equal(text.slice(streamStart + length), text.slice(text.indexOf('\nendstream', streamStart)));
  return text;
}

test('receipts: a PDF for valid ids, a short text otherwise', async () => {
  const area = encodeURIComponent('A1 & (B)\\è');
  const reply = await request(`${base}/Ajax/GenerateReceipt.ashx?AreaId=${area}&SessionId=42&SubTransactionId=-7`);
  assert.equal(reply.status, 200);
  assert.equal(reply.headers['content-type'], 'application/pdf');
  assert.ok(reply.body.length >= 512, `${reply.body.length} bytes`);
  const text = checkPdf(reply.body);
  assert.ok(text.includes('(Area      A1 & \\(B\\)\\\\?)'), 'area id escaped in the page');
  assert.ok(text.includes('(Sub-trans -7)'));

  for (const query of ['AreaId=x&SessionId=abc&SubTransactionId=1', 'AreaId=x&SessionId=1', 'SessionId=1.5&SubTransactionId=1']) {
    const refused = await request(`${base}/Ajax/GenerateReceipt.ashx?${query}`);
    assert.ok(refused.body.length > 0 && refused.body.length < 512, query);
    assert.notEqual(refused.body.subarray(0, 4).toString(), '%PDF');
  }
});

function sendJob(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(printerPort, '127.0.0.1', () => socket.end(bytes));
    socket.on('error', reject);
    socket.on('close', resolve);
  });
}

test('ticket printer files each job whole and in order', async () => {
  const tickets = path.join(dir, 'printed/tickets');
  const jobs = [Buffer.from('Ingresso è valido\n'), Buffer.from([27, 64, 0, 255, 10]), Buffer.alloc(200000, 0x41)];
  for (const job of jobs) await sendJob(job);
  const names = await waitFor('three jobs', () => {
    const found = filesIn(tickets).filter((name) => name.endsWith('.prn'));
    return found.length === 3 && found;
  });
  assert.deepEqual(names, ['ticket-0001.prn', 'ticket-0002.prn', 'ticket-0003.prn']);
  names.forEach((name, index) => assert.deepEqual(fs.readFileSync(path.join(tickets, name)), jobs[index]));
  const listed = JSON.parse((await request(`${base}/demo/tickets`)).body);
  assert.deepEqual(listed.map((job) => [job.name, job.size]), names.map((name, index) => [name, jobs[index].length]));
  assert.deepEqual(listed[1].bytes, [27, 64, 0, 255, 10]);
});

test('viewer stand-in: files the PDF without a printer, refuses other command lines', () => {
  const work = fs.mkdtempSync(path.join(dir, 'viewer-'));
  const pdf = path.join(work, 'QPS_PDF_123456789');
  fs.writeFileSync(pdf, '%PDF-1.4 demo');
  const viewer = path.join(deps, 'spdf.exe');
  const env = { ...process.env, QEL_DEMO_NO_LP: '1' };
  const cases = [
    { args: ['-silent', '-print-to-default', pdf], status: 0, filed: 1 },
    { args: ['-silent', '-print-to', '127.0.0.1:9100', pdf], status: 0, filed: 2 },
    { args: ['-silent', '-print-to-default', path.join(work, 'missing')], status: 1, filed: 2 },
    { args: ['-print-to-default', pdf], status: 2, filed: 2 },
    { args: ['-silent', '-print-to', pdf], status: 2, filed: 2 },
  ];
  for (const { args, status, filed } of cases) {
    const run = spawnSync(viewer, args, { cwd: work, env });
    assert.equal(run.status, status, `${args.join(' ')}: ${run.stderr}`);
    const receipts = filesIn(path.join(work, 'printed/receipts'));
    assert.equal(receipts.length, filed, args.join(' '));
    for (const name of receipts) assert.equal(fs.readFileSync(path.join(work, 'printed/receipts', name), 'utf8'), '%PDF-1.4 demo');
  }
});
