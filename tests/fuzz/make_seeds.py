#!/usr/bin/env python3
"""Writes small well-formed starting inputs for the fuzz targets that take
raw bytes: a recording (FileLayer, Recording), a packet capture (Capture),
datagrams (UdpReceive), an AF packet (AFPacket), a PFT fragment (PFTPacket),
a TAG packet / MDI unit (TAGPacket), settings files (Settings,
PlayerSettings), addresses (Address) and command lines (CommandLine).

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


def ip_checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def udp_frame(port, payload):
    """An Ethernet frame with an IPv4 UDP datagram from and to 127.0.0.1."""
    udp = struct.pack(">HHHH", port, port, 8 + len(payload), 0) + payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 64, 17, 0,
                     bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
    ip = ip[:10] + struct.pack(">H", ip_checksum(ip)) + ip[12:]
    return bytes(12) + b"\x08\x00" + ip + udp


def pcap(frames, linktype=1):
    out = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype)
    for n, frame in enumerate(frames):
        out += struct.pack("<IIII", n // 2, (n % 2) * 400000, len(frame), len(frame)) + frame
    return out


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

    # A capture of the same fragments on one port, with another port's.
    frames = []
    for n, a in enumerate(afs):
        # The last fragment is never longer than the others.
        half = (len(a) + 1) // 2
        frames += [udp_frame(9998, pft_fragment(n, 0, 2, a[:half], addr=False)),
                   udp_frame(9998, pft_fragment(n, 1, 2, a[half:], addr=False)),
                   udp_frame(7000, a)]
    write(root, "Capture", "pft", pcap(frames))

    # The streamed reader takes the same recordings after its mode byte.
    write(root, "Recording", "af", b"\x00" + b"".join(record(a, n) for n, a in enumerate(afs)))
    write(root, "Recording", "pft", b"\x00" + frags)

    # Datagrams for the receiving interface: two fragments of each unit.
    datagrams = b""
    for n, a in enumerate(afs):
        half = (len(a) + 1) // 2
        for piece in (pft_fragment(n, 0, 2, a[:half], addr=False), pft_fragment(n, 1, 2, a[half:], addr=False)):
            datagrams += struct.pack(">H", len(piece)) + piece
    write(root, "UdpReceive", "pft", b"\x00" + datagrams)

    write(root, "Settings", "store", b"# PFT\n[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = 0x3 ; three\n"
          b"PftSupportedErrors=4\n[Other]\nName = 'quoted' # c\n")
    write(root, "PlayerSettings", "ini", b"[Settings]\r\nInputFileName=rec.mdi\r\nDrmOutputAddress=127.0.0.1\r\n"
          b"DrmOutputPort=9998\r\n")
    for n, text in enumerate([b"\x01127.0.0.1:9998?fec=1", b"\x03rec.mdi:100:0?crc=0", b"\x05out.pcap:10.0.0.1:9998",
                              b"\x00capture.pcap", b"\x00dcp.tcp://host:1"]):
        write(root, "Address", str(n), text)
    write(root, "CommandLine", "player", b"\x00-q\n--loops\n3\n--duration\n2.5\n--status\n1\n-j\n-")
    write(root, "CommandLine", "tool", b"\x01-n\n10\nrec.mdi\ndcp.udp.pft://127.0.0.1:9998")
    write(root, "CommandLine", "mdiinfo", b"\x02-j\n-n\n5\n--port\n9998\ncapture.pcap")
    write(root, "CommandLine", "dcpcopy", b"\x03-p\n-t\n2.5\nrec.mdi\ndcp.udp.pft://127.0.0.1:9998?fec=1")
    write(root, "CommandLine", "mdigen", b"\x04-n\n30\n-r\nB\n--streams\n2\n--fec\nout.mdi")

    write(root, "AFPacket", "af", b"\x00" + afs[0])
    write(root, "PFTPacket", "pft", b"\x02" + pft_fragment(7, 0, 1, afs[0]))
    write(root, "TAGPacket", "mdi", b"\x00\x00" + units[0])


if __name__ == "__main__":
    main()
