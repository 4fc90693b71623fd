"""A python3-websockets client: ws_client.py URL PROTOCOL|- STEP... with the
steps and lines of testing/node/ws_client.js (text:, binary:, ping:, close:,
wait-close, send:, many:, expect:, sleep:)."""
import asyncio
import hashlib
import sys

import websockets


def say(line):
    print(line, flush=True)


async def main(url, protocol, steps):
    protocols = None if protocol == "-" else protocol.split(",")
    async with websockets.connect(url, subprotocols=protocols, compression=None,
                                  ping_interval=None, max_size=None) as ws:
        say("OPEN %s" % (ws.subprotocol or "-"))
        for step in steps:
            kind, _, arg = step.partition(":")
            if kind == "text":
                await ws.send(arg)
                say("ECHO text %s" % await ws.recv())
            elif kind == "binary":
                data = bytes(i % 251 for i in range(int(arg)))
                await ws.send(data)
                back = await ws.recv()
                say("ECHO binary %d %s" % (len(back), "ok" if back == data else "bad"))
            elif kind == "ping":
                waiter = await ws.ping(arg.encode())
                await waiter
                say("PONG %s" % arg)
            elif kind == "close":
                await ws.close(int(arg))
                say("CLOSED %s" % ws.close_code)
                return
            elif kind == "send":
                await ws.send(arg)
            elif kind == "many":
                for i in range(int(arg)):
                    await ws.send('{"n":%d}' % i)
            elif kind == "expect":
                for _ in range(int(arg)):
                    m = await ws.recv()
                    b = m.encode("latin-1") if isinstance(m, str) else m
                    if len(b) <= 200:
                        say("MSG %s" % b.decode("latin-1"))
                    else:
                        say("MSG %d sha256:%s" % (len(b), hashlib.sha256(b).hexdigest()))
            elif kind == "sleep":
                await asyncio.sleep(int(arg) / 1000)
            elif kind == "wait-close":
                try:
                    await ws.recv()
                except websockets.ConnectionClosed:
                    pass
                say("CLOSED %s" % ws.close_code)
                return


try:
    asyncio.run(asyncio.wait_for(main(sys.argv[1], sys.argv[2], sys.argv[3:]), 20))
except Exception as e:  # reported as a line: the test reads the outcome
    say("ERROR %s" % e)
    sys.exit(1)
