#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_master_rtu_reply: the exchanges of the master's tests,
spelled as the target's choices (see MasterRtuReplyFuzz.cpp). Run from anywhere."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "master_rtu_reply")


def word(v):
    return bytes([(v >> 8) & 0xFF, v & 0xFF])


def head(baud=6, echo=False, single=False, log=False, first=300, inter=50):
    flags = (1 if echo else 0) | (2 if single else 0) | (4 if log else 0)
    return word(baud) + bytes([flags]) + word(first - 1) + word(inter - 1)


def op(kind, node=1, reg=0x4000, words=1, data=b"", own=False):
    kinds = {"read": 0, "write16": 4, "write06": 6, "stray": 7}
    out = word(kinds[kind])
    out += word(2) if node == 1 else (word(0) if node == 0 else word(1) + bytes([node]))
    out += word(1) + word(reg)
    # Register count: 1, 2, or 3 and more.
    out += word(0) if words == 1 else word(1) if words == 2 else word(2) + word(words - 3)
    out += data
    return out + word(1 if own else 0)


def good(data=b"", gap=0):
    # A well-formed reply (shape 3), its data bytes, one run after a gap of `gap` ms.
    return bytes([3]) + data + word(2) + word(gap)


def raw(frame, gap=0):
    return bytes([2]) + word(len(frame)) + frame + word(2) + word(gap)


def exception(code):
    return bytes([1, code]) + word(0)


def silence():
    return bytes([0])


SEEDS = {
    "read_one": head() + op("read") + good(b"\x12\x34"),
    "read_two": head() + op("read", reg=0x1000, words=2) + good(b"\x12\x34\x56\x78"),
    "read_many_own_result": head() + op("read", reg=0x3000, words=125, own=True)
    + good(bytes(range(250))),
    "wrong_count_then_good": head(log=True) + op("read")
    + raw(bytes.fromhex("0103040007") + b"\x00\x00") + good(b"\x00\x07"),
    "exception_three_times": head() + op("read") + exception(2) + exception(2) + exception(2),
    "silent_single_attempt": head(single=True) + op("read") + silence(),
    "write_two": head(echo=True) + op("write16", reg=0x1100, words=2, data=b"\x00\x01\x00\x02")
    + good(),
    "write_one_store": head() + op("write06", reg=0x2300, data=b"\x01\x02") + good(gap=900),
    "write_many_broadcast": head() + op("write16", node=0, reg=0x5000, words=5, data=bytes(10)),
    "longer_reply": head() + op("read") + bytes([0x43, 0x12, 0x34]) + word(7) + bytes(7)
    + word(2) + word(0),
    "cut_reply": head(single=True, inter=50) + op("read") + bytes([0x83, 0x12, 0x34])
    + word(1) + word(2) + word(3) + word(1) + word(2) + word(150),
    "stray_bytes": head(log=True) + op("stray") + word(20) + bytes(range(20)),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
