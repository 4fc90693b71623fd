#!/usr/bin/python3
"""Writes a scrambled settings container (.BV0) that web/arqbv0 reads.

    bv0write.py [--seed N] [--depth D] -o FILE FIELD ...
    bv0write.py [--seed N] [--depth D] -o FILE --payload-file RAW

Each FIELD is stored followed by a NUL byte (arguments are taken as the
bytes the shell passed, so Latin-1 fields stay single bytes). --payload-file
stores the bytes of RAW as they are, for payloads that are not fields.
The depth is the container kind's (the HTTP client's certificate container
has depth 5); depths above 32 are written as 32, as the reader checks them.

The scramble is tamper evidence, not encryption: give container files the
same file permissions as any other secret. Python 3 standard library only.
"""
import argparse
import hashlib
import os
import struct
import sys

SEED = 0x6D2B79F5
HEAD_MASK = 0x5A
HEAD_INDEX = 7
POSITION_OFFSET = 13
DEPTH_CAP = 32


def word(value):
    return struct.pack('<I', value & 0xFFFFFFFF)


def build(payload, seed=SEED, depth=5):
    depth = max(0, min(depth, DEPTH_CAP))
    scrambled = bytes(b ^ ((i + POSITION_OFFSET) & 0xFF) for i, b in enumerate(payload))
    out = hashlib.md5(scrambled).digest() + word((seed ^ HEAD_MASK) + HEAD_INDEX) + scrambled
    for k in range(depth):
        out += hashlib.md5(out).digest() + word(seed + k)
    return out


def main():
    parser = argparse.ArgumentParser(description='Writes a .BV0 container.')
    parser.add_argument('--seed', type=lambda s: int(s, 0), default=SEED)
    parser.add_argument('--depth', type=int, default=5)
    parser.add_argument('--payload-file')
    parser.add_argument('-o', '--output', required=True)
    parser.add_argument('fields', nargs='*')
    args = parser.parse_args()
    if args.payload_file is not None:
        with open(args.payload_file, 'rb') as f:
            payload = f.read()
    else:
        payload = b''.join(os.fsencode(field) + b'\0' for field in args.fields)
    data = build(payload, args.seed, args.depth)
    fd = os.open(args.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
