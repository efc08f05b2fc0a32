#!/usr/bin/env python3
"""Writes the seed corpus of the file and value targets (settings_record, config_file,
firmware_file, scope_files, cli_values) from the records, files and texts the tests use.
Run it from anywhere; it rewrites its own files in fuzz/corpus/<target>/ and leaves the inputs
that fuzzing found there. Each seed starts with the choice bytes its target reads first (see
the target's source)."""

import math
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# ---- settings_record: shape byte (below 0xF0: a record of 852 bytes; a multiple of 8: the
# real files too), then the record, then the device-path file.
RECORD = struct.Struct("<ii256s256s256siiiiB3siB23si24s")
assert RECORD.size == 852


def record(port=0, baud=6, firmware=b"", save=b"", open_=b"", frame=0, node=1, first=1000,
           inter=100, echo=0, pad=b"\0\0\0", table=0, channel=0, ip=b"192.168.58.110",
           tcp=502, device=b""):
    return RECORD.pack(port, baud, firmware, save, open_, frame, node, first, inter, echo, pad,
                       table, channel, ip, tcp, device)


def settings_seeds():
    t = "settings_record"
    write(t, "defaults", b"\x01" + record())
    write(t, "defaults_files", b"\x00" + record())
    write(t, "every_field", b"\x01" + record(33, 10, b"/tmp/fw", b"/tmp/cfg", b"/", 5, 42, 1234,
                                             0, 1, b"\0\0\0", 6, 1, b"10.1.2.3", 64738,
                                             b"/dev/ttyAMA0"))
    write(t, "untrusted", b"\x08" + record(300, 11, b"", b"C" * 256, b"", -1, 1, 1000, 100, 0,
                                           b"xyz", 7, 9, b"A" * 23, 502, b"B" * 24))
    side = b"/tmp/tessar/a-long-name-for-a-converter-cable\n0 /dev/null\n"
    write(t, "long_path", b"\x01" + record(device=b"/dev/null") + side)
    write(t, "long_path_files", b"\x10" + record(device=b"/dev/null") + side)
    write(t, "long_path_other_port", b"\x01" + record(port=33) + side)
    # 851 bytes, and 853 through the files: below(1024) reads a big-endian word.
    write(t, "short", b"\xf1\x03\x53" + record()[:851])
    write(t, "long_files", b"\xf8\x03\x55" + record() + b"x")


# ---- config_file: table, table moved to afterwards, then the file.
def config_seeds():
    t = "config_file"
    magic = b"K7B MODBUS MON\r\n"
    write(t, "names", b"\x00\x01" + magic + b"100\r\n7777\r\nDRV_OBJ\r\n0100 0000 0.0 0 Speed\r\n")
    write(t, "samples", b"\x01\x00K7B MODBUS MON\nDRV_OBJ\n2400 0005 0.000000 1\n")
    lines = [b" 03e8 0.000000 1", b" 03e8 2.500000", b"", b" ffffff9c -1.250000 7",
             b"   0x1f\t3.5   0  extra", b" zz 1.0 0", b" 03e8 1,5 0",
             b" 123456789abcdef 1e300 99999999999999999999", b" 03e8 -1e300 0"]
    body = b"".join(b"1017" + line + b"\r\n" for line in lines)
    write(t, "fields", b"\x00\x02" + magic + b"DRV_OBJ\r\n" + body)
    # Two rows with one register on the Varello tables, variables with names, floats.
    write(t, "shared_registers", b"\x02\x01" + magic + b"1017\r\n2800\r\nDRV_OBJ\r\n"
          b"1122 0001 0.000000 1\r\n1122 0002 0.000000 1\r\n1123 0003 0.000000 0\r\n"
          b"1123 0004 0.000000 1\r\n1122 0005 0.000000 1\r\n"
          b"0000 0001 0.000000 1 LongZero\r\n0100 0000 1.500000 1 FloatZero\r\n"
          b"0101 0000 nan 1 \r\n0102 0000 -inf 0\r\n")
    watch = b"100\r\n" * 300 + b"1" * 5000 + b"\r\n"
    write(t, "bounded", b"\x00\x03" + magic + watch + b"DRV_OBJ\r\n"
          b"0100 0001 0.000000 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678\r\n"
          + b"".join(b"0104 0000 0.000000 0 Extra%d\r\n" % i for i in range(80)))
    write(t, "not_recognised", b"\x00\x00K7B MODBUS MON \r\nDRV_OBJ\r\n0000 1 0 1\r\n")
    write(t, "nul_inside", b"\x05\x06K7B MODBUS\0MON\n")


# ---- firmware_file: shape (0xF0 and above: grown to a special size), fill byte, node,
# drive type, then the file.
def firmware_seeds():
    t = "firmware_file"
    image = bytes((i * 7) & 0xFF for i in range(1000))
    write(t, "tagged", b"\x00\x00\x01\x40" + image + b"WQF01   ")
    write(t, "tagged_type68", b"\x00\x00\x05\x44" + image[:300] + b"GJU00   ")
    # 64 + 64 + 1 program bytes and the checksum word: the last lone byte.
    write(t, "odd_tail", b"\x00\x00\x02\x30" + image[:131] + b"JHZ_00  ")
    write(t, "two_bytes", b"\x00\x00\x01\x30" + b"\x34\x12" + b"NFY00   ")
    write(t, "untagged", b"\x00\x00\x01\x30" + image[:50])
    write(t, "legacy", b"\xf0\xff\x01\x10" + image[:100])
    write(t, "legacy_large", b"\xf3\x00\x01\x10" + image[:64])
    write(t, "largest", b"\xf6\x00\x01\x40" + image[:16] + b"WQF01   ")
    write(t, "too_large", b"\xf5\x00\x01\x40" + image[:16] + b"WQF01   ")
    write(t, "name", b"\x00\x00\x01\x11" + b"PKR01H_02_Fw_C356_V01r00.qfw" + b"VYX00_JH")


# ---- scope_files: choice (bit 0: the capping window's file, bit 1: chart configuration,
# the rest: number of chart lines), lines present before, then the file.
def scope_seeds():
    t = "scope_files"

    def point(series, time, value):
        return struct.pack("<IIdd", series, 0, time, value)

    fdb = b"FDB_TUNE V1.0\n"
    cap = b"CAP_TUNE V1.0\n"
    write(t, "data", b"\x00\x00" + fdb + point(0, 0.0, 1.5) + point(1, 2.0, -3.25)
          + point(9, 4.0, 1e300) + b"tail-cut")
    write(t, "data_cap_bad_series", b"\x01\x00" + cap + point(7, 2.0, 0.0) + point(8, 4.0, 0.0))
    write(t, "data_not_finite", b"\x00\x00" + fdb + point(2, 2.0, 5.0) + point(3, math.inf, 0.0))
    write(t, "data_wrong_magic", b"\x00\x00" + cap + point(0, 0.0, 0.0))
    config = (b"FDB_TUNE CHART CONFIG V1.0\r\n1 1 0 0 -1500.000000 1500.000000\r\n"
              b"0 0 1 1 -327.680000 327.670000\r\n")
    write(t, "config", bytes([2 | 1 << 2, 0]) + config)
    write(t, "config_lf", bytes([2 | 1 << 2, 2]) + b"FDB_TUNE CHART CONFIG V1.0\n1 0 1 0 5.5 6.5\n")
    cap_config = b"CAP_TUNE CHART CONFIG V1.0\r\n" + b"".join(
        b"%d 1 %d 0 %f %f\r\n" % (i % 2, i % 3 == 0, -i * 10.5, i * 100.25) for i in range(8))
    write(t, "config_cap", bytes([3 | 7 << 2, 8]) + cap_config)
    write(t, "config_wrong_header", bytes([2 | 1 << 2, 3]) + cap_config)
    write(t, "config_odd_lines", bytes([2 | 3 << 2, 1]) + b"FDB_TUNE CHART CONFIG V1.0\r\n"
          b"1 1 1 1 1e30 -1e30\r\nnot a line\r\n1 1 0 0 nan 5\r\n")


# ---- cli_values: parser (0 register, 1 value, 2 decimal, 3 typed integer, 4 speed in Hz,
# 5 speed in RPM, 6 addresses, 7 object addresses and entry values), minimum and maximum (as
# indices into the target's list of bounds), steps per revolution - 1 (big-endian word),
# then the text.
def cli_seeds():
    t = "cli_values"
    bounds = {"i64min": 0, "i32min": 1, "-32768": 2, "-1": 3, "0": 4, "1": 5, "127": 6,
              "255": 7, "65535": 8, "i32max": 9, "u32max": 10, "i64max": 11}

    def seed(name, parser, text, low="0", high="65535", steps=1599):
        write(t, name, bytes([parser, bounds[low], bounds[high]]) + struct.pack(">H", steps)
              + text.encode("latin-1"))

    for i, text in enumerate(["1000", "0x1000", "1000H", "40bc", "FFFF", "10000"]):
        seed("register_%d" % i, 0, text)
    for i, (text, low, high) in enumerate([("65535", "0", "65535"), ("FFFFH", "0", "65535"),
                                           ("0x10", "0", "65535"), ("-1", "-32768", "65535"),
                                           ("-32769", "-32768", "65535"),
                                           ("99999999999999999999999", "i64min", "i64max"),
                                           ("-9223372036854775808", "i64min", "i64max")]):
        seed("value_%d" % i, 1, text, low, high)
    seed("decimal", 2, "127", "1", "127")
    seed("decimal_negative", 2, "-2147483648", "i32min", "i32max")
    for i, text in enumerate(["1AH", "-2147483648", "4294967295", " +12 "]):
        seed("typed_%d" % i, 3, text)
    seed("speed_hz", 4, "1600")
    seed("speed_rpm", 5, "60,5", steps=65535)
    seed("speed_rpm_large", 5, "3.4e38")
    for i, text in enumerate(["192.168.1.10", "255", "65535", "192.168.58"]):
        seed("address_%d" % i, 6, text)
    for i, text in enumerate(["6041:00", "0x6060:0", "6041h:0", "6041.0", "-1", "FFFFFFFFH"]):
        seed("object_%d" % i, 7, text)


# ---- plc_project_file: a kvPLC project text. plc_compiled_file: form byte (bit 0: short),
# configuration code (2 bytes), then the compiled file. plc_app_file: an application file of
# the project "p" (variables 0, 1, 128, 129 described).
def hex_text(text):
    return "".join("%04X " % ord(c) for c in text)


def plc_project(tasks=(1,) * 8, descriptions=(("0", "Speed"), ("80", "Ratio")),
                globals_=("1017 7d0",), debug=("8",), notes=("Check the belt",), end="\n"):
    lines = ["TS KVPLC PROGRAM", "V03", hex_text("Line 3\0"), "1", "2", "3"]
    for n in tasks:
        for i in range(n):
            lines += ["LD X%d" % i] + [str(k) for k in range(1, 15)]
        lines.append("TASK_END")
    lines.append("PROGRAM_SECTION_END")
    for ident, text in descriptions:
        lines += [ident, hex_text(text + "\0")]
    lines += ["USER_DEFINE_SECTION_END", "0", "IN0", "IO_DEFINE_SECTION_END"]
    lines += list(globals_) + ["GLOBAL_PARAMS_SECTION_END", "x"]
    lines += list(debug) + ["DEBUG_PARAMS_SECTION_END", "ADDITIONAL_TASK_INFO"]
    lines += ["-"] * 8 + ["ELECTRONIC_CAM_INFO", "a", "b", "ELECTRONIC_CAM_INFO_END"]
    if notes:
        lines += ["APPLICATION_NOTES", hex_text("@@@" + notes[0] + "\0")]
        lines += [hex_text(n + "\0") for n in notes[1:]] + ["APPLICATION_NOTES_END"]
    return (end.join(lines) + end).encode("latin-1")


def compiled(header, records, area):
    out = header
    for group, ident, reg, value in list(records) + [(0, 0xFFFF, 0, 0)]:
        out += struct.pack("<II12sI4sI", group, ident, b"", reg, b"", value)
    return out + bytes((i * 7) & 0xFF for i in range(area))


def plc_seeds():
    t = "plc_project_file"
    write(t, "project", plc_project())
    write(t, "project_crlf", plc_project(end="\r\n"))
    write(t, "ninth_task_end", plc_project(tasks=(1,) * 9))
    write(t, "long_description", plc_project(descriptions=(("1", "d" * 34),)))
    write(t, "many_notes", plc_project(notes=("a", "b" * 40, "c")))
    t = "plc_compiled_file"
    records = [(0, 1, 0x1017, 1000), (6, 2, 0x0000, 5)]
    write(t, "normal", b"\0\x04\x90" + compiled(b"TS_KVPLC_SW4_BIN 1 2 0\n", records, 8212))
    write(t, "short_small", b"\x01\x04\x90" + compiled(b"TS_KVPLC_BIN 1 2 0\n", records, 1428))
    write(t, "short", b"\x01\x04\xa0" + compiled(b"ts_kvplc_bin 1 2 0\n", records, 2004))
    write(t, "no_end", b"\0\x04\x90" + compiled(b"K3PLC_BIN 1 2 0\n", records, 0)[:-32])
    t = "plc_app_file"
    write(t, "app", b"p\nUser_Long_Var[0] 5\nUser_Long_Var[1] -6\nUser_Float_Var[0] 1.500000\n"
          b"User_Float_Var[1] 2,25\n")
    write(t, "other_project", b"q\nUser_Long_Var[0] 5\n")
    write(t, "not_a_number", b"p\r\nUser_Long_Var[0] five\r\n")


if __name__ == "__main__":
    settings_seeds()
    config_seeds()
    firmware_seeds()
    scope_seeds()
    cli_seeds()
    plc_seeds()
