// The back-office peer of the tests: node-soap (npm soap) serving every
// WSDL of wsdl/ at the path of its address, behind one http.Server on
// 127.0.0.1 that journals each request and follows the case's script.
//
//   node server.js --dir DIR [--also-port N] [--content-length]
//
// --content-length: node-soap's answers go out whole with a Content-Length
// instead of chunked (the scripted raw answers always carry one).
//
// Prints "PORT <n>" once listening (a free port; --also-port adds a second
// listener on N) and ends itself after 10 minutes.
//
// DIR/requests.jsonl: one JSON line per request (both hops of a SaaS
// redirect): method, path, query, headers, version, node-soap's parsed
// header and arguments, and body_file, the raw body in DIR/req-NNNN.xml.
//
// DIR/script.json, read at every request: {"<operation>": [step, ...]},
// the last step repeating. A step is {"reply": {"return": "...", "type":
// "xsd:..."}}, {"xml": "..."} (raw content of the response element),
// {"fault": {...}, "status": 200|500}, {"raw": "...", "status": n}, with an
// optional "delay_ms". Without a script an operation answers an empty
// return.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const soap = require('soap');

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const dir = opt('--dir');
const alsoPort = opt('--also-port');
const contentLength = args.includes('--content-length');
if (!dir) {
  process.stderr.write('usage: server.js --dir DIR [--also-port N]\n');
  process.exit(2);
}
fs.mkdirSync(dir, { recursive: true });
setTimeout(() => process.exit(0), 10 * 60 * 1000);

const REDIRECT = '/manager_saas/saas_redirect.php5';
let journalCount = 0;
const stepsSeen = new Map();

function readScript() {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'script.json'), 'utf8'));
  } catch {
    return {};
  }
}

function operationOf(req) {
  const action = (req.headers.soapaction || '').replace(/^"|"$/g, '');
  // "urn:ns#Op" (rpc) or "urn:ns/Op" (document).
  const cut = Math.max(action.lastIndexOf('#'), action.lastIndexOf('/'));
  return cut >= 0 ? action.slice(cut + 1) : action;
}

function nextStep(op) {
  const list = readScript()[op];
  if (!Array.isArray(list) || list.length === 0) return {};
  const n = stepsSeen.get(op) || 0;
  stepsSeen.set(op, n + 1);
  return list[Math.min(n, list.length - 1)];
}

// Appended before the answer goes out, so a case that has its answer finds
// the request in the journal.
function journal(req, body) {
  if (req.vornJournaled) return;
  req.vornJournaled = true;
  const n = String(++journalCount).padStart(4, '0');
  const bodyFile = 'req-' + n + '.xml';
  fs.writeFileSync(path.join(dir, bodyFile), body);
  const url = new URL(req.url, 'http://127.0.0.1');
  const entry = {
    method: req.method,
    path: url.pathname,
    query: url.search.replace(/^\?/, ''),
    headers: req.headers,
    version: req.httpVersion,
    header: req.vornHeader === undefined ? null : req.vornHeader,
    args: req.vornArgs === undefined ? null : req.vornArgs,
    body_file: bodyFile,
  };
  fs.appendFileSync(path.join(dir, 'requests.jsonl'), JSON.stringify(entry) + '\n');
}

function journalOnAnswer(req, res, body) {
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  res.write = (...a) => {
    journal(req, body);
    return write(...a);
  };
  res.end = (...a) => {
    journal(req, body);
    return end(...a);
  };
}

// Any service, port and operation name reaches the one handler.
const anyName = (leaf) => new Proxy({}, { get: (_, name) => (typeof name === 'string' ? leaf(name) : undefined) });

function handler(args, callback, headers, req) {
  req.vornArgs = args === undefined ? null : args;
  req.vornHeader = headers === undefined ? null : headers;
  const step = req.vornStep || {};
  if (step.fault) {
    callback({ Fault: Object.assign({}, step.fault, { statusCode: step.status || 500 }) });
    return;
  }
  if (step.xml !== undefined) {
    callback(null, { $xml: step.xml });
    return;
  }
  const reply = step.reply || { return: '' };
  const result = {};
  for (const [k, v] of Object.entries(reply)) {
    if (k === 'type') continue;
    result[k] = reply.type && k === 'return' ? { attributes: { 'xsi:type': reply.type }, $value: v } : v;
  }
  callback(null, result);
}
const services = anyName(() => anyName(() => anyName(() => handler)));

// One serverless node-soap listener per WSDL, keyed by its address path.
const listeners = new Map();
const wsdlDir = path.join(__dirname, 'wsdl');
for (const file of fs.readdirSync(wsdlDir).filter((f) => f.endsWith('.wsdl')).sort()) {
  const xml = fs.readFileSync(path.join(wsdlDir, file), 'utf8');
  const m = /<soap:address\s+location="([^"]+)"/.exec(xml);
  if (!m) continue;
  const servicePath = new URL(m[1], 'http://127.0.0.1').pathname;
  listeners.set(servicePath, soap.listen(null, { path: servicePath, services, xml, enableChunkedEncoding: !contentLength }));
}

function unescapeXml(s) {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');
}

// CDATA sections as escaped text, which XML reads the same: node-soap
// parses a section that holds a declaration as a document of its own.
function withoutCdata(body) {
  const text = body.toString('utf8');
  if (!text.includes('<![CDATA[')) return body;
  const escape = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return Buffer.from(text.replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, (_, t) => escape(t)), 'utf8');
}

function toListener(listener, req, res, body) {
  const step = nextStep(operationOf(req));
  const go = () => {
    if (step.raw !== undefined) {
      journal(req, body);
      res.writeHead(step.status || 200, { 'Content-Type': 'text/xml; charset=utf-8' });
      res.end(Buffer.from(step.raw, 'utf8'));
      return;
    }
    req.vornStep = step;
    req.body = withoutCdata(body);
    journalOnAnswer(req, res, body);
    listener._requestListener(req, res);
  };
  if (step.delay_ms) setTimeout(go, step.delay_ms);
  else go();
}

// The SaaS front: the envelope's AuthenticationInfo names the service
// path, whose listener answers; a non-200 answer from there becomes 500.
// Without it the request is the redirector's own (its WSDL's listener).
function redirect(req, res, body) {
  const text = body.toString('utf8');
  const m = /<(?:[\w.-]+:)?saas_service>([^<]*)</.exec(text);
  const target = m ? new URL(unescapeXml(m[1]), 'http://127.0.0.1').pathname : '';
  const listener = listeners.get(target);
  if (!/AuthenticationInfo/.test(text)) {
    // No session: the redirector's own services (the login).
    const own = listeners.get(REDIRECT);
    if (own) return toListener(own, req, res, body);
  }
  if (!/AuthenticationInfo/.test(text) || !listener) {
    journal(req, body);
    res.writeHead(404);
    res.end();
    return;
  }
  try {
    req.vornHeader = listener.wsdl.xmlToObject(text).Header || null;
  } catch {
    req.vornHeader = null;
  }
  const inner = new http.IncomingMessage(null);
  inner.method = 'POST';
  inner.url = target;
  inner.headers = Object.assign({}, req.headers);
  inner.httpVersion = req.httpVersion;
  const chunks = [];
  let status = 200;
  const headers = {};
  const innerRes = {
    statusCode: 200,
    setHeader: (k, v) => {
      headers[k.toLowerCase()] = v;
    },
    writeHead: (s) => {
      status = s;
    },
    write: (c) => {
      if (c !== undefined) chunks.push(Buffer.from(c));
      return true;
    },
    end: (c) => {
      if (c !== undefined && c !== null) chunks.push(Buffer.from(c));
      status = innerRes.statusCode !== 200 ? innerRes.statusCode : status;
      journal(req, body);
      res.writeHead(status === 200 ? 200 : 500, {
        'Content-Type': headers['content-type'] || 'text/xml; charset=utf-8',
      });
      res.end(Buffer.concat(chunks));
    },
  };
  toListener(listener, inner, innerRes, body);
}

function front(req, res) {
  if (contentLength) {
    // node itself adds no length towards an HTTP/1.0 client.
    const end = res.end.bind(res);
    res.end = (c, ...rest) => {
      if (c !== undefined && c !== null && typeof c !== 'function' && !res._header) {
        res.setHeader('Content-Length', Buffer.byteLength(c));
      }
      return end(c, ...rest);
    };
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const pathname = new URL(req.url, 'http://127.0.0.1').pathname;
    if (req.method === 'POST' && pathname === REDIRECT) return redirect(req, res, body);
    const listener = listeners.get(pathname.replace(/\/$/, ''));
    if (!listener) {
      journal(req, body);
      res.writeHead(404);
      res.end();
      return;
    }
    toListener(listener, req, res, body);
  });
}

const server = http.createServer(front);
server.listen(0, '127.0.0.1', () => {
  if (alsoPort) http.createServer(front).listen(Number(alsoPort), '127.0.0.1');
  process.stdout.write('PORT ' + server.address().port + '\n');
});
