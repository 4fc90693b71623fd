#!/usr/bin/python3
"""HTTP echo peer for the tests: python3 http_echo.py 127.0.0.1 PORT

Every request is answered with JSON: method, path, query (the raw text after
'?'), the headers in the order received ([name, value] pairs), the body as
text (Latin-1) and its length. Paths:
  /status/N      answer with status N (and the same JSON)
  /delay/MS      wait MS milliseconds first
  /file/NAME     answer with the bytes of the file NAME (in the folder the
                 peer was started in), as text/xml
  /hang          read the request and its body, then never answer
Each request's method and path (with its query) is appended to
requests.log in that folder.
Listens on the given address only; ends when its process group is killed.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length > 0 else b''
        path, _, query = self.path.partition('?')
        with open('requests.log', 'a') as log:
            log.write('%s %s\n' % (self.command, self.path))
        status = 200
        if path.startswith('/delay/'):
            time.sleep(int(path[7:]) / 1000.0)
        elif path.startswith('/status/'):
            status = int(path[8:])
        elif path == '/hang':
            while True:
                time.sleep(3600)
        if path.startswith('/file/'):
            name = os.path.basename(path[6:])
            with open(name, 'rb') as f:
                out = f.read()
            ctype = 'text/xml'
        else:
            out = json.dumps({
                'method': self.command,
                'path': path,
                'query': query,
                'version': self.request_version,
                'headers': [[k, v] for k, v in self.headers.items()],
                'body': body.decode('latin-1'),
                'length': len(body),
            }).encode('ascii')
            ctype = 'application/json'
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


def main():
    # Room for every client of a many-thread test to wait for accept().
    ThreadingHTTPServer.request_queue_size = 128
    server = ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == '__main__':
    main()
