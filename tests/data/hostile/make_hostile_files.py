#!/usr/bin/env python3
"""Writes the small files in this folder whose headers claim far more than they hold.

Each was once costly to read: a reader that trusted its header allocated gigabytes or decoded for
seconds before failing (or accepted the file). They must be refused at once. Run from anywhere:
    python3 tests/data/hostile/make_hostile_files.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_claiming(width, height, colour_type, idat_raw):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(idat_raw, 9)) +
            png_chunk(b"IEND", b""))


def tiff_with_tiles(width, height, tile_side):
    """A little-endian 8-bit grey TIFF whose one tile is tile_side x tile_side pixels."""
    entries = [  # tag, type (3 SHORT, 4 LONG), value
        (256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (277, 3, 1),
        (322, 4, tile_side), (323, 4, tile_side), (324, 4, 0), (325, 4, width * height)]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if tag == 324:
            value = data_offset
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + packed
    out += struct.pack("<I", 0)
    return out + bytes(range(256)) * (width * height // 256 + 1)


def jpeg_claiming(width, height, scan_bytes):
    """A baseline grey JPEG whose Huffman tables give every block two bits; its scan holds far fewer
    blocks than the frame declares."""
    def segment(marker, data):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
    dqt = b"\x00" + bytes([1] * 64)
    sof = struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00"
    # One symbol each: DC category 0 and AC end-of-block, both coded as the single bit 0.
    dht_dc = b"\x00" + bytes([1] + [0] * 15) + b"\x00"
    dht_ac = b"\x10" + bytes([1] + [0] * 15) + b"\x00"
    sos = b"\x01\x01\x00\x00\x3f\x00"
    return (b"\xff\xd8" + segment(0xDB, dqt) + segment(0xC0, sof) + segment(0xC4, dht_dc) + segment(0xC4, dht_ac) +
            segment(0xDA, sos) + bytes(scan_bytes) + b"\xff\xd9")


# RGB rows of 14142 pixels: 600 MB of samples once decompressed, from 121 bytes.
write("claims_14142x14142_rgb.png", png_claiming(14142, 14142, 2, bytes(14142 * 3 + 1)))
# A 16 x 16 image whose single tile claims 32768 x 32768 pixels (1 GB).
write("tiles_32768_on_16x16.tif", tiff_with_tiles(16, 16, 32768))
# 14000 x 14000 pixels are 3 million blocks: at least 383 KB of Huffman data, not 1.5 KB.
write("claims_14000x14000.jpg", jpeg_claiming(14000, 14000, 1400))
