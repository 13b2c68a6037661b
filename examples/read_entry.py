"""Reads one entry with the Python module, the way zipfile would.

    python3 read_entry.py ARCHIVE ENTRY [PASSWORD]
"""
import sys

import nequatra

with nequatra.open(sys.argv[1]) as zf:
    pwd = sys.argv[3].encode() if len(sys.argv) > 3 else None
    sys.stdout.buffer.write(zf.read(sys.argv[2], pwd=pwd))
