# Expected results of the money arithmetic for a fixed-seed set of operands,
# from Python's integers with the 48-bit store rule written out.
# Each line: op a b r1 r2 (r2 is the remainder where the operation has one).
import random

M64 = 1 << 64


def s64(x):
    x %= M64
    return x - M64 if x >= 1 << 63 else x


def store(x):
    # the low 6 bytes of the 64-bit result, then bit 47 from its sign
    x = s64(x)
    low = x & ((1 << 48) - 1)
    if x < 0:
        low |= 1 << 47
    else:
        low &= ~(1 << 47)
    return low - (1 << 48) if low >> 47 else low


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def trem(a, b):
    return a - b * tdiv(a, b)


rng = random.Random(20260418)
EDGES48 = [0, 1, -1, 2, -2, 99, -99, 100, -100, (1 << 47) - 1, -(1 << 47), (1 << 47) - 2, -(1 << 47) + 1,
           1 << 40, -(1 << 40)]
EDGES32 = [0, 1, -1, 2, 100, 10000, -10000, (1 << 31) - 1, -(1 << 31), 255]


def money():
    k = rng.randrange(5)
    if k == 0:
        return rng.choice(EDGES48)
    if k == 1:
        return rng.randrange(-1000, 1001)
    if k == 2:
        return rng.randrange(-10 ** 9, 10 ** 9)
    return rng.randrange(-(1 << 47), 1 << 47)


def long32():
    k = rng.randrange(3)
    if k == 0:
        return rng.choice(EDGES32)
    if k == 1:
        return rng.randrange(-1000, 1001)
    return rng.randrange(-(1 << 31), 1 << 31)


out = []
for _ in range(400):
    a, b = money(), money()
    m, d8 = long32(), rng.choice([0, 1, 2, 3, 7, 10, 100, 255, rng.randrange(256)])
    out.append(("op_mais", a, b, store(a + b), 0))
    out.append(("op_menos", a, b, store(a - b), 0))
    out.append(("som_long", a, m, store(a + m), 0))
    out.append(("sub_long", a, m, store(a - m), 0))
    out.append(("mul_byte", a, d8, store(a * d8), 0))
    out.append(("mul_long", a, m, store(s64(a * m)), 0))
    out.append(("op_vezes", a, b, store(tdiv(s64(a * b), 100)), 0))
    out.append(("op_divide", a, b, 0 if b == 0 else store(tdiv(s64(a * 100), b)), 0))
    out.append(("porc_mul", a, m, store(tdiv(s64(a * m), 10000)), 0))
    if b == 0:
        p = 0
    else:
        p = tdiv(s64(a * 10000), b) & 0xFFFFFFFF
        p = p - (1 << 32) if p >> 31 else p
    out.append(("porc_div", a, b, p, 0))
    if d8 == 0:
        out.append(("div_byte", a, 0, 0, 0))
    else:
        out.append(("div_byte", a, d8, store(tdiv(a, d8)), trem(a, d8)))
    if m == 0:
        out.append(("div_long", a, 0, 0, 0))
    else:
        out.append(("div_long", a, m, store(tdiv(a, m)), trem(a, m)))
    out.append(("inverte_sinal", a, 0, store(-a), 0))
    out.append(("shift_direita", a, 0, store(a >> 1), 0))
    out.append(("shift_esquerda", a, 0, store(a << 1), 0))
for row in out:
    print(*row)
