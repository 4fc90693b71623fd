#!/usr/bin/python3
"""Reference coupon codes and tokens, written from the rules alone: integer
arithmetic for the digits and the base-26 letters, stdnum.luhn for the check
digit and python3-cryptography's DES-ECB (TripleDES with one 8-byte key is
single DES).

Reads one request a line from standard input and writes one answer a line:
  code I N A B C KEY PREFIX OPTIONS   -> the coupon code, or "ERR n"
  token DIGITS KEY OPTIONS            -> the token, or "ERR n"
  digits I N A B C                    -> the 19 checked digits
PREFIX "-" stands for none. KEY is the decimal text of the 64-bit key."""
import sys
import warnings

from stdnum import luhn

warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

WEAK = {
    0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1, 0x1F1F1F1F0E0E0E0E,
    0x011F011F010E010E, 0x1F011F010E010E01, 0x01E001E001F101F1, 0xE001E001F101F101,
    0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01, 0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E,
    0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E, 0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1,
}


def key_bytes(text):
    return (int(text) % (1 << 64)).to_bytes(8, "little")


def key_error(key):
    if any(bin(b).count("1") % 2 == 0 for b in key):
        return 1
    if int.from_bytes(key, "big") in WEAK:
        return 2
    return 0


def letters(v):
    out = []
    for _ in range(14):
        out.append(chr(ord("A") + v % 26))
        v //= 26
    return "".join(reversed(out))


def encrypt(number, key):
    enc = Cipher(algorithms.TripleDES(key), modes.ECB()).encryptor()
    block = enc.update(number.to_bytes(8, "little")) + enc.finalize()
    return int.from_bytes(block, "little")


def checked(digits19):
    return digits19[:18] + luhn.calc_check_digit(digits19[:18])


def code_digits(i, n, a, b, c):
    i, n, a, b, c = (max(0, x) for x in (i, n, a, b, c))
    n = min(n, 999)
    raw = "%04d%03d%06d%03d%02d0" % (a % 10000, b % 1000, c % 1000000, n % 1000, i % 100)
    return checked(raw)


def encode(digits, key, prefix, options):
    err = key_error(key)
    if err:
        return "ERR %d" % err
    return prefix[:2] + ("O" if options & 1 else "") + letters(encrypt(int(digits), key))


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "code":
            i, n, a, b, c = (int(x) for x in f[1:6])
            prefix = "" if f[7] == "-" else f[7]
            print(encode(code_digits(i, n, a, b, c), key_bytes(f[6]), prefix, int(f[8])))
        elif f[0] == "token":
            d = f[1]
            if len(d) != 19 or not d.isdigit():
                print("ERR 34")
            else:
                print(encode(checked(d), key_bytes(f[2]), "", int(f[3])))
        elif f[0] == "digits":
            print(code_digits(*(int(x) for x in f[1:6])))
        else:
            print("ERR ?")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
