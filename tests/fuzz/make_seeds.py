#!/usr/bin/env python3
"""Writes small well-formed starting inputs for the fuzz targets that take
raw bytes: a recording (FileLayer), an AF packet (AFPacket), a PFT fragment
(PFTPacket) and a TAG packet / MDI unit (TAGPacket).

    tests/fuzz/make_seeds.py CORPUS_ROOT   # makes CORPUS_ROOT/<Target>/seed-*
"""
import os
import struct
import sys


def crc16(data):
    r = 0xFFFF
    for b in data:
        r ^= b << 8
        for _ in range(8):
            r = ((r << 1) ^ 0x1021) & 0xFFFF if r & 0x8000 else (r << 1) & 0xFFFF
    return r ^ 0xFFFF


def item(name, value, bits=None):
    bits = len(value) * 8 if bits is None else bits
    return name + struct.pack(">I", bits) + value


def mdi_unit(dlfc, identity):
    fac = bytes([(identity << 5) | 0x06, 0, 0, 0, 0, 0, 0, 0, 0])
    return (item(b"*ptr", b"DMDI" + struct.pack(">HH", 0, 0)) + item(b"dlfc", struct.pack(">I", dlfc)) +
            item(b"fac_", fac) + item(b"sdci", bytes(5)) + item(b"robm", b"\x01") +
            item(b"str0", bytes(range(40))))


def af_packet(seq, payload):
    head = b"AF" + struct.pack(">IH", len(payload), seq) + bytes([0x90]) + b"T"
    body = head + payload
    return body + struct.pack(">H", crc16(body))


def pft_fragment(pseq, findex, fcount, payload, addr=True):
    head = b"PF" + struct.pack(">H", pseq) + findex.to_bytes(3, "big") + fcount.to_bytes(3, "big")
    head += struct.pack(">H", (0x4000 if addr else 0) | len(payload))
    if addr:
        head += bytes(4)
    return head + struct.pack(">H", crc16(head)) + payload


def record(packet, frame):
    ms = frame * 400
    rec = (b"time" + struct.pack(">III", 64, ms // 1000, (ms % 1000) * 1000000) +
           b"afpf" + struct.pack(">I", 8 * len(packet)) + packet)
    return b"fio_" + struct.pack(">I", 8 * len(rec)) + rec


def write(root, target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, "seed-" + name), "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "corpus"
    units = [mdi_unit(n, n % 3) for n in range(4)]
    afs = [af_packet(n, u) for n, u in enumerate(units)]

    # Recordings: bare AF packets, and AF packets cut into two fragments.
    write(root, "FileLayer", "af", b"".join(record(a, n) for n, a in enumerate(afs)))
    frags = b""
    for n, a in enumerate(afs):
        half = len(a) // 2
        frags += record(pft_fragment(n, 0, 2, a[:half]), n) + record(pft_fragment(n, 1, 2, a[half:]), n)
    write(root, "FileLayer", "pft", frags)

    write(root, "AFPacket", "af", b"\x00" + afs[0])
    write(root, "PFTPacket", "pft", b"\x02" + pft_fragment(7, 0, 1, afs[0]))
    write(root, "TAGPacket", "mdi", b"\x00\x00" + units[0])


if __name__ == "__main__":
    main()
