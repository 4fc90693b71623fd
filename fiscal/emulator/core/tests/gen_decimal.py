# Expected results of the emulator's packed-decimal arithmetic, from
# Python's decimal module, for a fixed-seed set of operands.
# Each line: op a b expected (a and b as 16-digit texts, in units of the
# last digit; counters as 4 or 6 digits).
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_DOWN, getcontext

getcontext().prec = 60
MOD = 10**16
rng = random.Random(4711)


def amount():
    kind = rng.random()
    if kind < 0.15:
        return rng.randrange(0, 100)
    if kind < 0.5:
        return rng.randrange(0, 10**rng.randrange(1, 17))
    if kind < 0.6:
        return MOD - 1 - rng.randrange(0, 1000)
    return rng.randrange(0, MOD)


def d16(v):
    return "%016d" % v


out = []
for _ in range(2000):
    a, b = amount(), amount()
    if rng.random() < 0.05:
        b = a
    out.append(("add", a, b, (a + b) % MOD))
    out.append(("sub", a, b, (a - b) % MOD))
    out.append(("cmp", a, b, (a > b) - (a < b)))

for _ in range(2000):
    # ratio of two amounts in hundredths, 6 decimals truncated
    b = rng.randrange(1, 10**rng.randrange(1, 13))
    a = rng.randrange(0, b + 1) if rng.random() < 0.8 else rng.randrange(0, b * 1000 + 1)
    if rng.random() < 0.05:
        a, b = (0, b) if rng.random() < 0.5 else (a, 0)
    if a == 0 or b == 0:
        r = 0
    else:
        q = (Decimal(a) / Decimal(b)).quantize(Decimal("0.000001"), rounding=ROUND_DOWN)
        r = int(q * 10**6) % MOD
    out.append(("ratio", a, b, r))

for _ in range(2000):
    x = rng.randrange(0, 10**rng.randrange(1, 13))
    r = rng.randrange(0, 10**6 + 1)
    if rng.random() < 0.2:
        # exact halves: the dropped digits are 500000
        r = 500000
        x = rng.randrange(0, 10**6)
    value = (Decimal(x) / 100) * (Decimal(r) / 10**6)
    q = value.quantize(Decimal("0.01"), rounding=ROUND_HALF_EVEN)
    out.append(("share", x, r, int(q * 100) % MOD))

for _ in range(500):
    v = rng.choice([rng.randrange(0, 10**6), 999999 - rng.randrange(0, 5), 0])
    w = (v + 1) % 10**6
    out.append(("inc3", v, 0, w if w else 1))
    v = rng.choice([rng.randrange(0, 10**4), 9999 - rng.randrange(0, 5), 0])
    w = (v + 1) % 10**4
    out.append(("inc2", v, 0, w if w else 1))

for op, a, b, r in out:
    if op == "cmp":
        print(op, d16(a), d16(b), r)
    else:
        print(op, d16(a), d16(b), d16(r))
