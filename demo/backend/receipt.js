// A receipt as a small, valid PDF 1.4 document: one A7 page of Courier text.
// The cross-reference table holds real byte offsets, so strict readers open it.
'use strict';

// PDF strings are bytes in the font's encoding: keep printable ASCII, escape
// the three delimiters, and show anything else as '?'.
function pdfText(text) {
  return String(text)
    .replace(/[^\x20-\x7e]/g, '?')
    .replace(/[\\()]/g, (c) => `\\${c}`);
}

function receiptLines({ areaId, sessionId, subTransactionId, when }) {
  const stamp = when.toISOString().replace('T', ' ').slice(0, 19);
  return [
    'QEL DEMO - RICEVUTA',
    '------------------------------',
    `Data      ${stamp} UTC`,
    `Area      ${areaId}`,
    `Sessione  ${sessionId}`,
    `Sub-trans ${subTransactionId}`,
    '------------------------------',
    'Ingresso intero        12,00',
    'Ingresso ridotto        8,00',
    '------------------------------',
    'TOTALE EUR             20,00',
    '',
    'Documento dimostrativo,',
    'non valido ai fini fiscali.',
  ];
}

function renderReceipt(fields) {
  const lines = receiptLines(fields);
  const content = ['BT', '/F1 8 Tf', '10 TL', '14 280 Td']
    .concat(lines.map((line) => `(${pdfText(line)}) '`))
    .concat(['ET'])
    .join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 210 298] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`,
    `<< /Title (${pdfText(`Ricevuta ${fields.subTransactionId}`)}) /Producer (qel demo back end) >>`,
  ];
  let out = '%PDF-1.4\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /Info 6 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

module.exports = { renderReceipt };
