#!/usr/bin/env python3
"""Writes decimal_fixtures.txt, the table the decimal tests check against.

Every expected result is computed exactly with fractions and then rounded
half to even at the largest scale (at most 28) whose mantissa fits 96 bits;
an exact result takes the smallest scale at or above the operation's
preferred one. Texts Python's own decimal module can also produce (fixed
places, integral values) are cross-checked with it while writing.

Line format:  <op> <argument>... = <expected>
Decimals are written as held (sign, digits, exactly `scale` fraction digits);
doubles as float.hex(); texts to read stand between [ and ]; "none" is a
refused operation. "powr" lines hold rounded powers, whose last digits are
left open: only their closeness is checked.

Run:  python3 make_fixtures.py > decimal_fixtures.txt
"""

import math
import random
import re
from decimal import ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, Decimal, localcontext
from fractions import Fraction

MAX = 2**96 - 1
MAX_SCALE = 28

rng = random.Random(20240601)
lines = []


def emit(op, args, expected):
    lines.append(f"{op} {' '.join(args)} = {expected}")


# ---- decimals as (negative, mantissa, scale) ----

def text(d):
    neg, m, s = d
    digits = str(m).rjust(s + 1, "0")
    body = digits[:-s] + "." + digits[-s:] if s else digits
    return ("-" if neg else "") + body


def value(d):
    neg, m, s = d
    v = Fraction(m, 10**s)
    return -v if neg else v


def fit(x, preferred):
    """(mantissa, scale, exact) of |x|, or None when even scale 0 overflows."""
    ax = abs(x)
    for s in range(MAX_SCALE, -1, -1):
        scaled = ax * 10**s
        m = round(scaled)  # Fraction rounds half to even
        if m <= MAX:
            break
    else:
        return None
    exact = scaled.denominator == 1
    if exact:
        while s > preferred and m % 10 == 0:
            m //= 10
            s -= 1
    return m, s, exact


def fitted_text(x, preferred, negative, exact_only=False):
    f = fit(x, preferred)
    if f is None or (exact_only and not f[2]):
        return "none"
    return text((negative, f[0], f[1]))


SPECIAL = [
    (False, 0, 0), (True, 0, 0), (False, 0, 5), (False, 1, 0), (True, 1, 0), (False, MAX, 0),
    (True, MAX, 0), (False, MAX, 28), (False, 1, 28), (False, 5, 1), (False, 25, 1), (False, 3, 0),
    (False, 7, 0), (False, 1, 1), (False, 2, 1), (False, 3, 1), (False, 10, 0), (False, 100, 2),
    (True, 15, 1), (False, 2**64, 0), (False, 10**28, 28), (False, 10**27, 0), (False, 2**96 // 10, 0),
]


def random_decimal():
    if rng.random() < 0.12:
        return rng.choice(SPECIAL)
    r = rng.random()
    bits = rng.randint(0, 8) if r < 0.2 else rng.randint(1, 40) if r < 0.55 else rng.randint(40, 96)
    m = min(rng.getrandbits(bits) if bits else 0, MAX)
    s = rng.choice([0, 0, 1, 2, 3, 6, rng.randint(0, 28), rng.randint(0, 28), 28])
    return (rng.random() < 0.4, m, s)


def small_decimal():
    m = rng.randint(0, 10**rng.randint(1, 8))
    return (rng.random() < 0.4, m, rng.randint(0, 6))


def pair():
    a = random_decimal() if rng.random() < 0.8 else small_decimal()
    b = random_decimal() if rng.random() < 0.8 else small_decimal()
    return a, b


# ---- arithmetic ----

for _ in range(300):
    a, b = pair()
    for op, sign in (("add", 1), ("sub", -1)):
        x = value(a) + sign * value(b)
        b_neg = b[0] if sign == 1 else not b[0]
        negative = x < 0 if x != 0 else (a[0] and b_neg)
        emit(op, [text(a), text(b)], fitted_text(x, max(a[2], b[2]), negative))

for _ in range(350):
    a, b = pair()
    x = value(a) * value(b)
    emit("mul", [text(a), text(b)], fitted_text(x, a[2] + b[2], a[0] != b[0]))
    emit("mulx", [text(a), text(b)], fitted_text(x, a[2] + b[2], a[0] != b[0], exact_only=True))

for _ in range(450):
    a, b = pair()
    if rng.random() < 0.3:
        b = small_decimal()
    if b[1] == 0:
        emit("div", [text(a), text(b)], "none")
        continue
    x = value(a) / value(b)
    emit("div", [text(a), text(b)], fitted_text(x, max(0, a[2] - b[2]), a[0] != b[0]))

for _ in range(250):
    a, b = pair()
    if b[1] == 0:
        emit("rem", [text(a), text(b)], "none")
        continue
    va, vb = value(a), value(b)
    q = abs(va) // abs(vb)
    r = abs(va) - q * abs(vb)
    s = max(a[2], b[2])
    m = r * 10**s
    assert m.denominator == 1 and m <= MAX
    emit("rem", [text(a), text(b)], text((a[0], int(m), s)))

# Powers: exact ones must come out exact; clear overflows fail; the digits of
# rounded ones are left open, so those lines only bound the error.
for _ in range(300):
    base = (rng.random() < 0.4, rng.randint(0, 10**rng.randint(1, 6)), rng.randint(0, 6))
    if rng.random() < 0.2:
        base = random_decimal()
    n = rng.choice([0, 1, 2, 3, 5, 7, 10, rng.randint(0, 40), rng.randint(0, 200)])
    if base[1] != 0 and abs(value(base)) != 1 and n > 400:
        n = 400
    x = value(base) ** n
    negative = base[0] and n % 2 == 1
    f = fit(x, 0)
    args = [text(base), str(n)]
    if f is not None and f[2]:
        emit("pow", args, text((negative, f[0], f[1])))
        emit("powx", args, text((negative, f[0], f[1])))
    elif abs(x) >= 2**97:
        emit("pow", args, "none")
        emit("powx", args, "none")
    else:
        emit("powx", args, "none")
        if f is not None and abs(x) < 2**95:
            emit("powr", args, text((negative, f[0], f[1])))


def sqrt_text(d):
    neg, m, s = d
    preferred = (s + 1) // 2
    if m == 0:
        return text((neg, 0, preferred))
    if neg:
        return "none"
    for t in range(MAX_SCALE, -1, -1):
        if 2 * t < s:
            raise AssertionError("no scale for the root")
        radicand = m * 10 ** (2 * t - s)
        r = math.isqrt(radicand)
        exact = r * r == radicand
        if radicand - r * r > r:
            r += 1
        if r <= MAX:
            break
    if exact:
        while t > preferred and r % 10 == 0:
            r //= 10
            t -= 1
    return text((False, r, t))


for d in SPECIAL + [random_decimal() for _ in range(200)] + [(False, k * k, rng.randint(0, 8)) for k in range(1, 40)]:
    emit("sqrt", [text(d)], sqrt_text(d))

# ---- readers ----

PLAIN = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$")
SCIENTIFIC = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)[eE][+-]?[0-9]+$")


def written_scale(t):
    mantissa, _, exponent = t.lower().partition("e")
    frac = mantissa.partition(".")[2]
    return max(0, len(frac) - int(exponent or "0"))


def read_text(t, pattern):
    if not pattern.match(t):
        return "none"
    return fitted_text(Fraction(t), written_scale(t), t.startswith("-"))


def random_digits(n):
    return "".join(rng.choice("0123456789") for _ in range(n))


plain_texts = [
    "0", "-0", "+0", "00012", "12.50", ".5", "1.", "-.5", "+3", "-0.000", "1.5.2", "", "-", "+", ".",
    "-.", "1e5", " 1", "1 ", "abc", "--1", "+-1", "1_000", "١", "0x10", "79228162514264337593543950335",
    "79228162514264337593543950336", "-79228162514264337593543950335", "79228162514264337593543950335.4",
    "79228162514264337593543950335.5", "79228162514264337593543950334.5", "7.92281625142643375935439503354",
    "7.92281625142643375935439503355", "7.92281625142643375935439503365", "0.00000000000000000000000000005",
    "0.000000000000000000000000000051", "0.000000000000000000000000000150", "0." + "0" * 200 + "1",
    "1." + "0" * 200 + "1", "0.3333333333333333333333333333333333333", "9" * 29, "9" * 28 + ".99",
    "12345678901234567890.123456789012345678901234567890",
]
for _ in range(200):
    i = random_digits(rng.choice([0, 1, 3, 10, 20, 28, 29, 30]))
    f = random_digits(rng.choice([0, 1, 5, 20, 28, 29, 35, 60]))
    t = rng.choice(["", "", "-", "+"]) + i + ("." + f if f or rng.random() < 0.2 else "")
    plain_texts.append(t)
for t in plain_texts:
    emit("parse", [f"[{t}]"], read_text(t, PLAIN))

sci_texts = [
    "3.25e-2", "2E+3", "1e0", "1e28", "1e29", "7.9228162514264337593543950335e28",
    "7.9228162514264337593543950336e28", "1e-28", "1e-29", "5e-29", "5.1e-29", "1.5e-28", "2.5e-28",
    "-1e-40", "0e999", "0.0e-5", "1e", "e5", "1e+", "1.5", ".5e1", "5.e-1", "1e-9999", "1e9999",
    "123.456e-10", "123456789012345678901234567890e-10", "-0.000123E+7",
]
for _ in range(150):
    m = random_digits(rng.randint(1, 12))
    if rng.random() < 0.5:
        m = m[: rng.randint(0, len(m))] + "." + m[rng.randint(0, len(m)):]
        if m == ".":
            m = "0.5"
    e = rng.randint(-60, 40)
    sci_texts.append(rng.choice(["", "-"]) + m + rng.choice("eE") + rng.choice(["", "+", "-"] if e >= 0 else ["-"]) + str(abs(e)))
for t in sci_texts:
    emit("sci", [f"[{t}]"], read_text(t, SCIENTIFIC))

# ---- doubles ----

for d in SPECIAL + [random_decimal() for _ in range(300)]:
    x = float(value(d))
    if d[1] == 0 and d[0]:
        x = -0.0
    emit("tof64", [text(d)], x.hex())

doubles = [0.0, -0.0, 0.1, 0.5, -2.5, 1e-28, 5e-29, 4.9e-29, 1e-30, 5e-324, 2.0**96, 2.0**96 - 2.0**43,
           -(2.0**95), 1e28, 7.9e28, 8e28, 1e300, 3.0, 1 / 3, math.pi, float("inf"), float("-inf"), float("nan")]
for _ in range(300):
    doubles.append(math.ldexp(rng.random() * 2 - 1, rng.randint(-110, 100)))
for x in doubles:
    if not math.isfinite(x):
        expected = "none"
    else:
        expected = fitted_text(Fraction(x), 0, math.copysign(1.0, x) < 0)
    emit("fromf64", [x.hex()], expected)

# ---- rounding, fixed places, integral values, order ----

def round_dp(d, n):
    neg, m, s = d
    if n >= s:
        return d
    unit = 10 ** (s - n)
    return (neg, round(Fraction(m, unit)), n)


for _ in range(250):
    d = random_decimal() if rng.random() < 0.7 else (rng.random() < 0.5, rng.choice([5, 15, 25, 125, 2675, 1005]), 3)
    n = rng.choice([0, 1, 2, 3, 5, 10, 28, 30])
    emit("round", [text(d), str(n)], text(round_dp(d, n)))
    neg, m, s = round_dp(d, n)
    fixed = text((neg, m * 10 ** (n - s), n)) if n >= s else text((neg, m, s))
    with localcontext() as ctx:
        ctx.prec = 100
        assert fixed == format(Decimal(text(d)), f".{n}f"), (text(d), n, fixed)
    emit("fixed", [text(d), str(n)], fixed)

for _ in range(120):
    d = random_decimal()
    v = value(d)
    for op, f, rounding in (("floor", math.floor, ROUND_FLOOR), ("ceil", math.ceil, ROUND_CEILING), ("trunc", math.trunc, ROUND_DOWN)):
        expected = text((d[0], abs(f(v)), 0))
        assert Decimal(expected) == Decimal(text(d)).to_integral_value(rounding=rounding)
        emit(op, [text(d)], expected)
    with localcontext() as ctx:
        ctx.prec = 100
        normal = Decimal(text(d)).normalize() if d[1] else Decimal(0)
    n_neg, n_m, n_s = d[0] and d[1] != 0, d[1], d[2]
    while n_s > 0 and n_m % 10 == 0:
        n_m //= 10
        n_s -= 1
    if n_m == 0:
        n_s = 0
    assert Decimal(text((n_neg, n_m, n_s))) == normal
    emit("norm", [text(d)], text((n_neg, n_m, n_s)))
    t = math.trunc(v)
    emit("toi64", [text(d)], str(t) if -(2**63) <= t < 2**63 else "none")

for _ in range(200):
    a, b = pair()
    if rng.random() < 0.3:  # the same value at another scale
        b = (a[0], a[1] * 10 ** min(3, 28 - a[2]), a[2] + min(3, 28 - a[2]))
        if b[1] > MAX:
            b = a
    va, vb = value(a), value(b)
    emit("cmp", [text(a), text(b)], str((va > vb) - (va < vb)))

print("# Generated by make_fixtures.py; do not edit by hand.")
print("\n".join(lines))
