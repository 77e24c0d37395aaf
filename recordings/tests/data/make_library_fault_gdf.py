#!/usr/bin/python3
"""Writes library_fault.gdf: plain.gdf with a manufacturer tag (tag 3) of 200
bytes in its variable header, more than the 128 the signal library keeps of
one.  The library then looks for the next tag 128 bytes in, inside this one,
where bytes of 0xff claim a tag of 16 MiB, and reads that far past its header:
a segmentation fault when nothing checks the tag before it.

Run from this folder: /usr/bin/python3 make_library_fault_gdf.py
"""
import struct

data = bytearray(open("plain.gdf", "rb").read())
channels = struct.unpack_from("<H", data, 252)[0]
header = struct.unpack_from("<H", data, 184)[0] * 256
tags = 256 * (channels + 1)
payload = b"\xff" * 200
area = bytes([3]) + struct.pack("<I", len(payload))[:3] + payload
area += bytes(header - tags - len(area))
data[tags:header] = area
open("library_fault.gdf", "wb").write(data)
