#!/usr/bin/python3
"""FTP server peer for the tests:
python3 ftp_server.py 127.0.0.1 PORT ROOT USER PASSWORD COMMAND_LOG

pyftpdlib on the given address only, one user with full rights on ROOT,
passive ports chosen by the system on the same address. Every command is
appended to COMMAND_LOG ("PASS" with its argument hidden). Folders named
"hostile" list crafted lines (names with "/", "\\", "." and "..", a line
longer than 305 characters) beside their real entries; LIST fails (550)
in folders named "broken". Below a folder named "linked", links to folders
list as folders (as servers that follow them do); below a folder named
"twice", every folder is listed twice. Ends when its process group is
killed.
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

CRAFTED = [
    '-rw-r--r--   1 owner group        5 Dec 17 09:40 ../evil.txt',
    '-rw-r--r--   1 owner group        5 Dec 17 09:40 sub/evil.txt',
    '-rw-r--r--   1 owner group        5 Dec 17 09:40 back\\evil.txt',
    '-rw-r--r--   1 owner group        5 Dec 17 09:40 ..',
    'drwxr-xr-x   1 owner group        0 Dec 17 09:40 ..',
    'drwxr-xr-x   1 owner group        0 Dec 17 09:40 .',
    'drwxr-xr-x   1 owner group        0 Dec 17 09:40 ../up',
    '-rw-r--r--   1 owner group        5 Dec 17 09:40 ' + 'L' * 320 + '.txt',
]


class Handler(FTPHandler):
    command_log = None

    def pre_process_command(self, line, cmd, arg):
        with open(self.command_log, 'a') as log:
            log.write(('PASS ***' if cmd == 'PASS' else line) + '\n')
        return super().pre_process_command(line, cmd, arg)

    def ftp_LIST(self, path):
        name = os.path.basename(path.rstrip('/'))
        if name == 'broken':
            self.respond('550 No listing here.')
            return
        if name == 'hostile':
            real = list(self.run_as_current_user(self.fs.format_list, path,
                                                 self.fs.listdir(path)))
            data = b''.join(real) + ''.join(l + '\r\n' for l in CRAFTED).encode()
            self.push_dtp_data(data, cmd='LIST')
            return
        parts = path.split(os.sep)
        if 'linked' in parts or 'twice' in parts:
            fs = self.fs
            lstat = fs.lstat
            if 'linked' in parts:
                fs.lstat = fs.stat
            try:
                lines = list(self.run_as_current_user(fs.format_list, path,
                                                      fs.listdir(path)))
            finally:
                fs.lstat = lstat
            if 'twice' in parts:
                lines = [l for line in lines
                         for l in ([line, line] if line.startswith(b'd') else [line])]
            self.push_dtp_data(b''.join(lines), cmd='LIST')
            return
        return super().ftp_LIST(path)


def main():
    host, port, root, user, password, log = sys.argv[1:7]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm='elradfmwMT')
    Handler.authorizer = authorizer
    Handler.command_log = log
    Handler.permit_foreign_addresses = False
    server = FTPServer((host, int(port)), Handler)
    server.serve_forever()


if __name__ == '__main__':
    main()
