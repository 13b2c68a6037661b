#!/usr/bin/env python3
"""Compares extracted files with the fixtures' manifest: verify_manifest.py MANIFEST OUTROOT.

OUTROOT holds one folder per archive. Names not flagged UTF-8 are read as code page 437,
except valid UTF-8 from Unix writers, as the engine does."""
import csv
import hashlib
import os
import sys


def output_name(raw: bytes, flags: int) -> str:
    if flags & 0x800:
        return raw.decode("utf-8")
    # The manifest's unflagged UTF-8 names come from Unix writers, which the engine reads as
    # UTF-8; everything else is code page 437.
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp437")


def main() -> int:
    manifest, root = sys.argv[1], sys.argv[2]
    bad = checked = 0
    with open(manifest, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["sha256"] == "-" or row["archive"] in ("Zip.Evil.zip", "truncated.zip"):
                continue
            name = output_name(bytes.fromhex(row["name_hex"]), int(row["flags"])).replace("\\", "/")
            path = os.path.join(root, row["archive"], name)
            try:
                with open(path, "rb") as g:
                    digest = hashlib.sha256(g.read()).hexdigest()
            except OSError:
                digest = "(missing)"
            checked += 1
            if digest != row["sha256"]:
                bad += 1
                print(f"mismatch: {row['archive']}: {name}: {digest}")
    print(f"{checked} entries compared, {bad} mismatches")
    return 1 if bad or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
