// An npm ws echo server on HOST PORT: accepts any protocol list (answering
// its first name), echoes every message with its own type, answers pings
// (ws does), and prints one line per event on its standard output:
// "LISTENING", "CONNECT <JSON of the request headers>", "MESSAGE <text|binary> <length>",
// "CLOSE <code>".
'use strict';
const { WebSocketServer } = require('ws');
const [host, port] = process.argv.slice(2);
const wss = new WebSocketServer({
  host,
  port: Number(port),
  handleProtocols: (protocols) => (protocols.size ? protocols.values().next().value : false),
});
const say = (line) => process.stdout.write(line + '\n');
wss.on('listening', () => say('LISTENING'));
wss.on('connection', (ws, req) => {
  say('CONNECT ' + JSON.stringify(req.headers));
  ws.on('message', (data, isBinary) => {
    say('MESSAGE ' + (isBinary ? 'binary' : 'text') + ' ' + data.length);
    ws.send(data, { binary: isBinary });
  });
  ws.on('close', (code) => say('CLOSE ' + code));
  ws.on('error', (e) => say('ERROR ' + e.message));
});
