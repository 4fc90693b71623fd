// An npm ws client: ws_client.js URL PROTOCOL|- STEP... runs the steps in
// order and prints one line per result on its standard output, then exits
// 0 (1 on an error or after 20 s). Steps:
//   text:WORDS        sends WORDS as text and waits for a message back
//   binary:N          sends N bytes (i % 251) as binary and waits for one back
//   ping:WORDS        sends a ping and waits for the pong
//   close:CODE        closes with CODE and waits for the close
//   wait-close        waits for the server to close
//   send:WORDS        sends WORDS as text without waiting
//   many:N            sends {"n":0} to {"n":N-1} without waiting
//   expect:N          waits for N messages, each printed as "MSG <text>"
//                     (longer than 200 bytes: "MSG <length> sha256:<hex>")
//   sleep:MS          waits MS milliseconds
// Lines: "OPEN <protocol>", "ECHO text <text>", "ECHO binary <length> <ok|bad>",
// "PONG <text>", "MSG ...", "CLOSED <code>", "ERROR <message>".
'use strict';
const WebSocket = require('ws');
const crypto = require('crypto');
const [url, protocol, ...steps] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + '\n');
const ws = protocol === '-' ? new WebSocket(url) : new WebSocket(url, protocol.split(','));
setTimeout(() => { say('ERROR timeout'); process.exit(1); }, 20000).unref();
let pending = null;
let expected = 0;
const show = (data) => {
  const b = Buffer.from(data);
  if (b.length <= 200) say('MSG ' + b.toString('latin1'));
  else say('MSG ' + b.length + ' sha256:' + crypto.createHash('sha256').update(b).digest('hex'));
};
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
  else if (kind === 'send') { ws.send(arg); next(); }
  else if (kind === 'many') { for (let i = 0; i < Number(arg); ++i) ws.send('{"n":' + i + '}'); next(); }
  else if (kind === 'expect') { expected = Number(arg); pending = 'expect'; if (!expected) next(); }
  else if (kind === 'sleep') { setTimeout(next, Number(arg)); }
};
ws.on('open', () => { say('OPEN ' + (ws.protocol || '-')); next(); });
ws.on('message', (data, isBinary) => {
  if (pending === 'expect') {
    show(data);
    if (--expected === 0) next();
    return;
  }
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
