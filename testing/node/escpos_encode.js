// Bytes of npm @point-of-sale/receipt-printer-encoder for the ESC/POS
// interpreter's tests: one JSON object of hexadecimal strings, one per
// fragment, each encoded on its own.
'use strict';
const ReceiptPrinterEncoder = require('@point-of-sale/receipt-printer-encoder');

function encoder() {
  return new ReceiptPrinterEncoder({language: 'esc-pos', columns: 48, feedBeforeCut: 0,
                                    newline: '\n', codepageMapping: 'epson'});
}
function hex(bytes) { return Buffer.from(bytes).toString('hex'); }

const fragments = {
  text: encoder().codepage('cp850').line('Caf\u00e9 com a\u00e7\u00e3o').encode(),
  centred: encoder().codepage('cp850').align('center').line('CENTRO').encode(),
  bold: encoder().codepage('cp850').bold(true).line('NEGRITO').bold(false).encode(),
  wide: encoder().codepage('cp850').width(2).line('TOTAL').width(1).encode(),
  cut: encoder().cut('partial').encode(),
  ean13: encoder().barcode('7891234567895', 'ean13', 48).encode(),
  code39: encoder().barcode('ABC123', 'code39', 48).encode(),
  itf: encoder().barcode('123456', 'itf', 48).encode(),
  codabar: encoder().barcode('A1234B', 'codabar', 48).encode(),
  code128: encoder().barcode('12345', 'code128', 48).encode(),
  qrcode: encoder().qrcode('https://example.com/nfce?p=1', {model: 2, size: 4, errorlevel: 'l'})
              .encode(),
};
const out = {};
for (const [name, bytes] of Object.entries(fragments)) out[name] = hex(bytes);
process.stdout.write(JSON.stringify(out) + '\n');
