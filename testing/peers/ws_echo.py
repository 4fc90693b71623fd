"""A python3-websockets echo server on HOST PORT: accepts any protocol list
(answering its first name), echoes every message with its own type and
prints one line per event: "CONNECT <JSON of the request headers>",
"MESSAGE <text|binary> <length>", "CLOSE <code>"."""
import asyncio
import json
import sys

import websockets


def say(line):
    print(line, flush=True)


async def echo(ws, path=None):
    headers = {k.lower(): v for k, v in ws.request_headers.raw_items()}
    say("CONNECT " + json.dumps(headers, separators=(",", ":")))
    try:
        async for message in ws:
            kind = "binary" if isinstance(message, bytes) else "text"
            say("MESSAGE %s %d" % (kind, len(message)))
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    say("CLOSE %s" % ws.close_code)


def first(client, server):
    return client[0] if client else None


async def main(host, port):
    # Any list is accepted: the selector is asked whenever the server names
    # one protocol, and it answers the client's first.
    async with websockets.serve(echo, host, port, compression=None, subprotocols=["*"],
                                select_subprotocol=first,
                                ping_interval=None, max_size=None):
        say("LISTENING")
        await asyncio.Future()


asyncio.run(main(sys.argv[1], int(sys.argv[2])))
