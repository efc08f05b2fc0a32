#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_master_tcp_reply and fuzz_sim_mbap: the exchanges of the
master's and the simulator's TCP tests, spelled as each target reads its input (see
MasterTcpReplyFuzz.cpp and SimMbapFuzz.cpp). Run from anywhere."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def word(v):
    return bytes([(v >> 8) & 0xFF, v & 0xFF])


def op(kind, node=1, reg=0x4000, words=1, data=b"", own=False):
    kinds = {"read": 0, "write16": 8, "write06": 12, "reconnect": 15}
    out = word(kinds[kind])
    out += word(1) if node == 1 else word(0) + bytes([node])
    out += word(1) + word(reg)
    out += word(0) if words == 1 else word(1) if words == 2 else word(2) + word(words - 3)
    return out + data + word(1 if own else 0)


def good(data=b"", flags=0, extra=b""):
    return bytes([3 | flags]) + data + extra


def exception(code):
    return bytes([1, code])


def changed(data, at, xor):
    # A good reply with one byte changed.
    return bytes([3 | 0x08]) + data + word(at) + bytes([xor])


def write(name, folder, data):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(data)


TCP = {
    "read_one": op("read") + good(b"\xff\xff"),
    "read_two": op("read", reg=0x1000, words=2) + good(b"\x12\x34\x56\x78"),
    "read_many_own_result": op("read", node=5, reg=0x3000, words=125, own=True)
    + good(bytes(range(250))),
    "write_two": op("write16", reg=0x1100, words=2, data=b"\x00\x01\x00\x02") + good(),
    "write_many": op("write16", reg=0x1200, words=3, data=bytes(range(1, 7))) + good(),
    "write_one_long_wait": op("write06", reg=0x5801, data=b"\xab\xcd") + good(),
    "exception_then_good": op("read") + exception(2) + op("read") + good(b"\x0b\xad"),
    "silence_then_reconnect": op("read") + bytes([0]) + op("reconnect") + op("read")
    + good(b"\x00\x07"),
    "truncated": op("read") + bytes([3 | 0x10]) + b"\x00\x07" + word(5),
    "another_unit": op("read") + changed(b"\x12\x34", 6, 0x03),
    "protocol_id": op("read") + changed(b"\x12\x34", 3, 0x01),
    "longer_length": op("read") + changed(b"\x12\x34", 5, 0x03),
    "noise": op("read", own=True) + bytes([2]) + word(12) + bytes(range(12)),
    "in_pieces_with_surplus": op("read", words=2) + bytes([3 | 0x20 | 0x80]) + b"\x01\x02\x03\x04"
    + word(4) + b"\x00\x00\x00\x01" + word(3) + word(2) + word(5) + word(9)
    + op("read") + good(b"\x00\x01"),
}


def mbap(tid, unit, pdu, protocol=0, length=None):
    return word(tid) + word(protocol) + word(len(pdu) + 1 if length is None else length) \
        + bytes([unit]) + pdu


def cuts(*at):
    return word(len(at)) + b"".join(word(a) for a in at)


MBAP = {
    "read": cuts() + mbap(1, 1, b"\x03\x10\x00\x00\x02"),
    "write_one": cuts() + mbap(2, 5, b"\x06\x13\x00\xab\xcd"),
    "write_many": cuts() + mbap(3, 1, b"\x10\x12\x00\x00\x03\x06" + bytes(range(1, 7))),
    "pipelined_in_pieces": cuts(3, 9, 20) + mbap(4, 1, b"\x03\x40\x00\x00\x01")
    + mbap(5, 0, b"\x06\x00\x01\x00\x02") + mbap(6, 7, b"\x03\x00\x00\x00\x01")
    + mbap(7, 5, b"\x03\xff\xff\x00\x02"),
    "unknown_function": cuts() + mbap(8, 1, b"\x2b\x0e\x01\x00"),
    "bad_counts": cuts() + mbap(9, 1, b"\x03\x00\x00\x00\x00") + mbap(10, 1, b"\x03\x00\x00\x00\x7e")
    + mbap(11, 1, b"\x10\x00\x00\x00\x02\x03\x01\x02\x03"),
    "not_modbus_tcp": cuts() + mbap(12, 1, b"\x03\x00\x00\x00\x01") + b"GET / HTTP/1.1\r\n\r\n",
    "impossible_length": cuts() + mbap(13, 1, b"\x03\x00\x00\x00\x01", length=300),
    "cut_short": cuts() + mbap(14, 1, b"\x03\x00\x00\x00\x01")[:9],
}

for name, data in TCP.items():
    write(name, "master_tcp_reply", data)
for name, data in MBAP.items():
    write(name, "sim_mbap", data)
