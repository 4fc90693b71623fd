// An npm ws client: ws_client.js URL PROTOCOL|- STEP... runs the steps in
// order and prints one line per result on its standard output, then exits
// 0 (1 on an error or after 20 s). Steps:
//   text:WORDS        sends WORDS as text and waits for a message back
//   binary:N          sends N bytes (i % 251) as binary and waits for one back
//   ping:WORDS        sends a ping and waits for the pong
//   close:CODE        closes with CODE and waits for the close
//   wait-close        waits for the server to close
// Lines: "OPEN <protocol>", "ECHO text <text>", "ECHO binary <length> <ok|bad>",
// "PONG <text>", "CLOSED <code>", "ERROR <message>".
'use strict';
const WebSocket = require('ws');
const [url, protocol, ...steps] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + '\n');
const ws = protocol === '-' ? new WebSocket(url) : new WebSocket(url, protocol.split(','));
setTimeout(() => { say('ERROR timeout'); process.exit(1); }, 20000).unref();
let pending = null;
const next = () => {
  const step = steps.shift();
  if (step === undefined) { ws.terminate(); process.exit(0); }
  const [kind, arg] = [step.split(':')[0], step.slice(step.indexOf(':') + 1)];
  if (kind === 'text') { pending = 'message'; ws.send(arg); }
  else if (kind === 'binary') {
    const b = Buffer.alloc(Number(arg));
    for (let i = 0; i < b.length; ++i) b[i] = i % 251;
    pending = { binary: b }; ws.send(b);
  } else if (kind === 'ping') { pending = 'pong'; ws.ping(arg); }
  else if (kind === 'close') { pending = 'close'; ws.close(Number(arg)); }
  else if (kind === 'wait-close') { pending = 'close'; }
};
ws.on('open', () => { say('OPEN ' + (ws.protocol || '-')); next(); });
ws.on('message', (data, isBinary) => {
  if (isBinary) {
    const ok = pending && pending.binary && Buffer.compare(pending.binary, data) === 0;
    say('ECHO binary ' + data.length + ' ' + (ok ? 'ok' : 'bad'));
  } else {
    say('ECHO text ' + data.toString());
  }
  next();
});
ws.on('pong', (data) => { say('PONG ' + data.toString()); next(); });
ws.on('close', (code) => { say('CLOSED ' + code); process.exit(0); });
ws.on('error', (e) => { say('ERROR ' + e.message); process.exit(1); });
