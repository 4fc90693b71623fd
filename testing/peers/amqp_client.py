#!/usr/bin/python3
"""A second AMQP 0-9-1 client for the tests, over Debian's python3-pika:

  amqp_client.py HOST PORT USER PASSWORD_FILE COMMAND ARGS...

Commands (bodies travel as hexadecimal text, so every byte is exact):
  publish EXCHANGE KEY HEX       publish with confirms (delivery mode 2);
                                 prints "OK"
  get QUEUE                      one basic_get with acknowledgement; prints
                                 the body in hex, or "EMPTY"
  count QUEUE                    prints the number of ready messages
  declare QUEUE DURABLE          declares the queue (DURABLE 1 or 0); "OK"
  bench_publish EXCHANGE KEY N SIZE
                                 N confirmed publishes of SIZE bytes; prints
                                 the seconds taken
  bench_get QUEUE N              N basic_get calls, each acknowledged; prints
                                 the seconds taken and the messages got
The password is read from the file, so it never shows on a command line.
"""
import sys
import time

import pika


def main():
    host, port, user, pass_file, command = sys.argv[1:6]
    args = sys.argv[6:]
    with open(pass_file, encoding="ascii") as f:
        password = f.read().strip()
    params = pika.ConnectionParameters(
        host=host, port=int(port), virtual_host="/",
        credentials=pika.PlainCredentials(user, password),
        connection_attempts=1, socket_timeout=10, blocked_connection_timeout=30)
    conn = pika.BlockingConnection(params)
    ch = conn.channel()
    if command == "publish":
        exchange, key, body = args[0], args[1], bytes.fromhex(args[2])
        ch.confirm_delivery()
        ch.basic_publish(exchange, key, body, pika.BasicProperties(delivery_mode=2))
        print("OK")
    elif command == "get":
        method, _props, body = ch.basic_get(args[0], auto_ack=False)
        if method is None:
            print("EMPTY")
        else:
            ch.basic_ack(method.delivery_tag)
            print(body.hex())
    elif command == "count":
        q = ch.queue_declare(args[0], passive=True)
        print(q.method.message_count)
    elif command == "declare":
        ch.queue_declare(args[0], durable=args[1] == "1")
        print("OK")
    elif command == "bench_publish":
        exchange, key, n, size = args[0], args[1], int(args[2]), int(args[3])
        ch.confirm_delivery()
        body = b"x" * size
        props = pika.BasicProperties(delivery_mode=2)
        start = time.monotonic()
        for _ in range(n):
            ch.basic_publish(exchange, key, body, props)
        print("%.6f" % (time.monotonic() - start))
    elif command == "bench_get":
        queue, n = args[0], int(args[1])
        got = 0
        start = time.monotonic()
        for _ in range(n):
            method, _props, _body = ch.basic_get(queue, auto_ack=False)
            if method is not None:
                ch.basic_ack(method.delivery_tag)
                got += 1
        print("%.6f %d" % (time.monotonic() - start, got))
    else:
        print("unknown command " + command)
        conn.close()
        return 2
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
