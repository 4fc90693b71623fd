// JSON documents for benchmarks.
//   ws_json_bench.js send URL PROTOCOL SIZE COUNT
//     sends COUNT documents {"n":i,"s":"x..."} of about SIZE bytes, one per
//     message, keeping at most 4 MiB buffered; prints "SENT" and stays open
//     (60 s at most) so the receiver can drain.
//   ws_json_bench.js sink PORT PROTOCOL COUNT
//     a ws server on 127.0.0.1:PORT that JSON.parses every message; prints
//     "LISTENING", then "DONE <seconds> <bytes>" from the first message to
//     the COUNT-th.
'use strict';
const WebSocket = require('ws');
const [mode, ...args] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + '\n');
setTimeout(() => process.exit(0), 60000).unref();

if (mode === 'send') {
  const [url, protocol, size, count] = args;
  const ws = new WebSocket(url, [protocol]);
  const n = Number(count);
  const doc = (i) => {
    const head = '{"n":' + i + ',"s":"';
    return head + 'x'.repeat(Math.max(0, Number(size) - head.length - 2)) + '"}';
  };
  let i = 0;
  const pump = () => {
    while (i < n && ws.bufferedAmount < 4 * 1024 * 1024) ws.send(doc(i++));
    if (i < n) setImmediate(pump);
    else say('SENT');
  };
  ws.on('open', pump);
  ws.on('error', (e) => { say('ERROR ' + e.message); process.exit(1); });
} else if (mode === 'sink') {
  const [port, protocol, count] = args;
  const wss = new WebSocket.Server({
    host: '127.0.0.1', port: Number(port),
    handleProtocols: (protocols) => (protocols.has(protocol) ? protocol : false),
  });
  let left = Number(count);
  let bytes = 0;
  let t0 = 0n;
  let sum = 0;
  wss.on('listening', () => say('LISTENING'));
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      if (t0 === 0n) t0 = process.hrtime.bigint();
      const text = data.toString();
      bytes += text.length;
      sum += JSON.parse(text).n;
      if (--left === 0) {
        say('DONE ' + Number(process.hrtime.bigint() - t0) / 1e9 + ' ' + bytes + ' ' + (sum > 0));
        setTimeout(() => process.exit(0), 100);
      }
    });
  });
} else {
  say('ERROR mode');
  process.exit(1);
}
