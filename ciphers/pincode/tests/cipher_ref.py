#!/usr/bin/python3
"""Reference ciphers from python3-cryptography and the check digit of
stdnum.luhn, one request a line on standard input, one answer a line (hex):
  des-ecb enc|dec KEY DATA            (DATA a multiple of 8 bytes)
  des-cfb enc|dec KEY IV DATA         (64-bit feedback)
  aes-cbc enc|dec KEY IV DATA         (PKCS#7 padding; "ERR" when it fails)
  luhn DIGITS                         (the check digit to append)
Empty data is written as "-"."""
import sys
import warnings

from stdnum import luhn

warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def run(cipher, enc, data):
    op = cipher.encryptor() if enc else cipher.decryptor()
    return op.update(data) + op.finalize()


def answer(f):
    kind, enc = f[0], f[1] == "enc" if len(f) > 1 else True
    if kind == "luhn":
        return luhn.calc_check_digit(f[1])
    if kind == "des-ecb":
        return run(Cipher(algorithms.TripleDES(unhex(f[2])), modes.ECB()), enc, unhex(f[3])).hex()
    if kind == "des-cfb":
        c = Cipher(algorithms.TripleDES(unhex(f[2])), modes.CFB(unhex(f[3])))
        return run(c, enc, unhex(f[4])).hex()
    if kind == "aes-cbc":
        c = Cipher(algorithms.AES(unhex(f[2])), modes.CBC(unhex(f[3])))
        data = unhex(f[4])
        try:
            if enc:
                p = padding.PKCS7(128).padder()
                return run(c, True, p.update(data) + p.finalize()).hex()
            u = padding.PKCS7(128).unpadder()
            plain = run(c, False, data)
            return (u.update(plain) + u.finalize()).hex()
        except ValueError:
            return "ERR"
    return "ERR ?"


def main():
    for line in sys.stdin:
        f = line.split()
        if f:
            print(answer(f) or "-")


if __name__ == "__main__":
    main()
