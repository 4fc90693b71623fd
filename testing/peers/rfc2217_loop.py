"""A network serial server over a loop-back line: pyserial's RFC 2217 port
manager in front of loop:// (written bytes come back, CTS follows RTS, DSR
follows DTR), on 127.0.0.1.

usage: rfc2217_loop.py PORT LOG   (PORT 0: a free one)

Prints "PORT <n>" once listening. Every setting the manager applied goes to
LOG as one line: "line 9600 8 N 1", "dtr 1", "rts 0", "break 1", "purge
input", "purge output", "connect", "hangup". One client at a time; a new
connection replaces the old one."""
import logging
import socket
import sys
import threading
import time

import serial
import serial.rfc2217


class Log:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def line(self, text):
        with self.lock:
            self.f.write(text + "\n")
            self.f.flush()


def snapshot(ser):
    return {
        "dtr": "dtr %d" % int(ser.dtr),
        "rts": "rts %d" % int(ser.rts),
        "break": "break %d" % int(ser.break_condition),
    }


class Client:
    def __init__(self, conn, ser, log):
        self.conn = conn
        self.ser = ser
        self.log = log
        self.send_lock = threading.Lock()
        self.alive = True
        self.manager = serial.rfc2217.PortManager(ser, self, logger=logging.getLogger("pm"))

    def write(self, data):  # the manager's way out
        with self.send_lock:
            self.conn.sendall(data)

    def to_client(self):
        try:
            while self.alive:
                data = self.ser.read(self.ser.in_waiting or 1)
                if data:
                    self.write(b"".join(self.manager.escape(data)))
                self.manager.check_modem_lines()
        except (OSError, serial.SerialException):
            pass
        self.alive = False

    def from_client(self):
        before = snapshot(self.ser)
        try:
            while self.alive:
                data = self.conn.recv(4096)
                if not data:
                    break
                out = b"".join(self.manager.filter(data))
                if out:
                    self.ser.write(out)
                now = snapshot(self.ser)
                for key in ("dtr", "rts", "break"):
                    if now[key] != before[key]:
                        self.log.line(now[key])
                before = now
        except OSError:
            pass
        self.alive = False

    def stop(self):
        self.alive = False
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()


def main():
    port = int(sys.argv[1])
    log = Log(sys.argv[2])
    ser = serial.serial_for_url("loop://", timeout=0.01, do_not_open=True)
    ser.open()
    for name in ("reset_input_buffer", "reset_output_buffer"):
        plain = getattr(ser, name)

        def logged(plain=plain, name=name):
            log.line("purge " + name.split("_")[1])
            plain()

        setattr(ser, name, logged)
    # Every setting the manager applies reconfigures the port, a repeated
    # value included.
    reconfigure = ser._reconfigure_port

    def logged_reconfigure(*args, **kwargs):
        log.line("line %d %d %s %s" % (ser.baudrate, ser.bytesize, ser.parity, ser.stopbits))
        return reconfigure(*args, **kwargs)

    ser._reconfigure_port = logged_reconfigure
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(2)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    current = None
    threads = []
    while True:
        conn, _ = srv.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if current:
            current.stop()
            for t in threads:
                t.join()
            log.line("hangup")
        log.line("connect")
        current = Client(conn, ser, log)
        threads = [threading.Thread(target=current.to_client, daemon=True),
                   threading.Thread(target=current.from_client, daemon=True)]
        for t in threads:
            t.start()


if __name__ == "__main__":
    main()
