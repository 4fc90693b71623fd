// Echo round trips for benchmarks: ws_bench.js URL PROTOCOL SIZE COUNT sends
// COUNT text messages of SIZE bytes one after the other, each after the
// previous echo, and prints "DONE <seconds>".
'use strict';
const WebSocket = require('ws');
const [url, protocol, size, count] = process.argv.slice(2);
const ws = new WebSocket(url, protocol === '-' ? undefined : [protocol]);
const msg = 'x'.repeat(Number(size));
let left = Number(count);
let t0 = 0;
ws.on('open', () => { t0 = process.hrtime.bigint(); ws.send(msg); });
ws.on('message', () => {
  if (--left === 0) {
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    process.stdout.write('DONE ' + s + '\n');
    ws.close(1000);
    setTimeout(() => process.exit(0), 100);
    return;
  }
  ws.send(msg);
});
ws.on('error', (e) => { process.stdout.write('ERROR ' + e.message + '\n'); process.exit(1); });
