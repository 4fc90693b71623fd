"""pyserial's rfc2217:// client running steps given on the command line.

usage: rfc2217_client.py URL STEP...

Steps (one output line each, in order):
  open                      opens the port with the settings given so far ("open")
  baud=N bits=N parity=N|E|O stop=1|1.5|2
                            settings, before or after open ("set ...")
  write=HEX                 writes the bytes ("wrote N")
  read=N                    reads up to N bytes within 2 s ("read HEX")
  dtr=0|1 rts=0|1           drives a line ("dtr 1")
  cts dsr ri cd             reads a line ("dsr 1")
  wait_dsr=0|1              waits up to 5 s for DSR to read so ("dsr 1 after MS")
  purge                     empties both buffers ("purged")
  sleep=MS                  waits ("slept")
  close                     closes the port ("closed")
Exits 0 when every step ran, 1 at the first failing step (its error printed)."""
import sys
import time

import serial


def main():
    url = sys.argv[1]
    port = serial.serial_for_url(url, do_not_open=True, timeout=2)
    for step in sys.argv[2:]:
        name, _, value = step.partition("=")
        try:
            if name == "open":
                port.open()
                print("open")
            elif name == "baud":
                port.baudrate = int(value)
                print("set baud %s" % value)
            elif name == "bits":
                port.bytesize = int(value)
                print("set bits %s" % value)
            elif name == "parity":
                port.parity = value
                print("set parity %s" % value)
            elif name == "stop":
                port.stopbits = float(value) if value == "1.5" else int(value)
                print("set stop %s" % value)
            elif name == "write":
                print("wrote %d" % port.write(bytes.fromhex(value)))

            elif name == "read":
                print("read %s" % port.read(int(value)).hex().upper())
            elif name in ("dtr", "rts"):
                setattr(port, name, value == "1")
                print("%s %s" % (name, value))
            elif name in ("cts", "dsr", "ri", "cd"):
                print("%s %d" % (name, int(getattr(port, name))))
            elif name == "wait_dsr":
                want = value == "1"
                t0 = time.monotonic()
                while port.dsr != want and time.monotonic() - t0 < 5:
                    time.sleep(0.001)
                print("dsr %d after %d" % (int(port.dsr), (time.monotonic() - t0) * 1000))
            elif name == "purge":
                port.reset_input_buffer()
                port.reset_output_buffer()
                print("purged")
            elif name == "sleep":
                time.sleep(int(value) / 1000.0)
                print("slept")
            elif name == "close":
                port.close()
                print("closed")
            else:
                print("unknown step %s" % step)
                return 1
        except Exception as e:  # the step's failure is the answer
            print("error %s: %s" % (step, e))
            return 1
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
