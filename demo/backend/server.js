#!/usr/bin/env node
// Demo back end for the workstation bridge: the web application's host, its
// receipt renderer, the download server of the two support executables, and a
// TCP ticket printer that files every job it receives. Node's standard library
// only, so it runs wherever Node does, without npm.
//
// Settings come from the environment (all optional):
//   QEL_DEMO_BACKEND_PORT  web service port                 (8090)
//   QEL_DEMO_PRINTER_PORT  TCP ticket printer port          (9100)
//   QEL_DEMO_PROGRAM_PORT  the bridge's port, for the page  (2003)
//   QEL_DEMO_PRINTED       folder the ticket jobs go into   (./printed)
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');

const { renderReceipt } = require('./receipt');

const backendPort = Number(process.env.QEL_DEMO_BACKEND_PORT || 8090);
const printerPort = Number(process.env.QEL_DEMO_PRINTER_PORT || 9100);
const programPort = Number(process.env.QEL_DEMO_PROGRAM_PORT || 2003);
const printedDir = path.resolve(process.env.QEL_DEMO_PRINTED || 'printed');
const ticketsDir = path.join(printedDir, 'tickets');

const depsDir = path.join(__dirname, 'deps');
const depsPrefix = '/download/apps/qelprn/deps/';
const depsFiles = new Set(['iv.exe', 'spdf.exe']);
const signInPage = fs.readFileSync(path.join(__dirname, 'autentica.html'), 'utf8');

function log(line) {
  process.stdout.write(`demo back end: ${line}\n`);
}

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), ...headers });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

// The bridge reads a body under 512 bytes as an error text, so refusals stay short.
function receipt(res, query) {
  const areaId = query.get('AreaId') ?? '';
  const sessionId = query.get('SessionId');
  const subTransactionId = query.get('SubTransactionId');
  const isId = (text) => text !== null && /^-?\d{1,10}$/.test(text);
  if (!isId(sessionId) || !isId(subTransactionId)) {
    send(res, 400, 'text/plain; charset=utf-8', 'ricevuta non trovata: SessionId e SubTransactionId devono essere numeri');
    return;
  }
  const pdf = renderReceipt({ areaId, sessionId, subTransactionId, when: new Date() });
  log(`receipt rendered: area '${areaId}', session ${sessionId}, sub-transaction ${subTransactionId}`);
  send(res, 200, 'application/pdf', pdf);
}

function download(res, name) {
  if (!depsFiles.has(name)) {
    send(res, 404, 'text/plain; charset=utf-8', 'file non trovato');
    return;
  }
  const file = path.join(depsDir, name);
  const stat = fs.statSync(file);
  const body = fs.readFileSync(file);
  log(`${res.req.method} ${name}`);
  send(res, 200, 'application/octet-stream', body, { 'Last-Modified': stat.mtime.toUTCString() });
}

// The jobs the ticket printer has filed, newest last, for the page to show.
function ticketList() {
  if (!fs.existsSync(ticketsDir)) return [];
  return fs.readdirSync(ticketsDir)
    .filter((name) => name.endsWith('.prn'))
    .sort()
    .map((name) => {
      const bytes = fs.readFileSync(path.join(ticketsDir, name));
      return { name, size: bytes.length, bytes: [...bytes.subarray(0, 256)] };
    });
}

function handle(req, res) {
  const url = new URL(req.url, 'http://backend');
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    send(res, 405, 'text/plain; charset=utf-8', 'metodo non ammesso', { Allow: 'GET, HEAD' });
    return;
  }
  if (url.pathname === '/') {
    send(res, 200, 'text/html; charset=utf-8',
      '<!doctype html><title>Demo back end</title><p>Demo back end: <a href="/autentica.asp?usaqps=1">sign in</a></p>');
  } else if (url.pathname === '/autentica.asp') {
    const page = signInPage
      .replaceAll('{{PROGRAM_PORT}}', String(programPort))
      .replaceAll('{{PRINTER_ADDRESS}}', `127.0.0.1:${printerPort}`)
      .replaceAll('{{RECEIPTS_HOST}}', `127.0.0.1:${backendPort}`)
      .replaceAll('{{PRINTED_DIR}}', printedDir);
    send(res, 200, 'text/html; charset=utf-8', page, { 'Cache-Control': 'no-store' });
  } else if (url.pathname === '/Ajax/GenerateReceipt.ashx') {
    receipt(res, url.searchParams);
  } else if (url.pathname.startsWith(depsPrefix)) {
    download(res, url.pathname.slice(depsPrefix.length));
  } else if (url.pathname === '/demo/tickets') {
    send(res, 200, 'application/json', JSON.stringify(ticketList()), { 'Cache-Control': 'no-store' });
  } else {
    send(res, 404, 'text/plain; charset=utf-8', 'pagina non trovata');
  }
}

// Each connection is one job; it is filed when the sender closes, under a
// temporary name first so a reader never sees half a job.
function startTicketPrinter() {
  fs.mkdirSync(ticketsDir, { recursive: true });
  let next = fs.readdirSync(ticketsDir).filter((name) => name.endsWith('.prn')).length + 1;
  const printer = net.createServer((socket) => {
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => {});
    socket.on('end', () => {
      const name = `ticket-${String(next++).padStart(4, '0')}.prn`;
      const file = path.join(ticketsDir, name);
      const bytes = Buffer.concat(chunks);
      fs.writeFileSync(`${file}.part`, bytes);
      fs.renameSync(`${file}.part`, file);
      log(`ticket printer: ${bytes.length} bytes filed as ${file}`);
      socket.end();
    });
  });
  printer.listen(printerPort, '127.0.0.1', () => log(`ticket printer on 127.0.0.1:${printerPort}, jobs in ${ticketsDir}`));
  return printer;
}

// Loopback only; also on ::1 where the machine has it, so "localhost" works
// whichever address it resolves to.
function startWebService() {
  const servers = [];
  for (const host of ['127.0.0.1', '::1']) {
    const server = http.createServer(handle);
    server.on('error', (error) => {
      if (host === '::1') return;  // no IPv6 loopback here: 127.0.0.1 serves alone
      log(`cannot listen on ${host}:${backendPort}: ${error.message}`);
      process.exit(1);
    });
    server.listen(backendPort, host, () => {
      if (host === '127.0.0.1') log(`web service on http://127.0.0.1:${backendPort}/ (sign-in page /autentica.asp?usaqps=1)`);
    });
    servers.push(server);
  }
  return servers;
}

const printer = startTicketPrinter();
printer.on('error', (error) => {
  log(`cannot listen on 127.0.0.1:${printerPort}: ${error.message}`);
  process.exit(1);
});
startWebService();

for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
