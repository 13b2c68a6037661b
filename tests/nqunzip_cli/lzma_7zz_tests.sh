#!/bin/bash
# lzma_7zz_tests.sh NQUNZIP SCRATCH_DIR
# Archives that 7-Zip writes with LZMA (with and without the end marker) and xz entries, plain
# and with traditional encryption, made here from files of this machine: nqunzip must extract
# every entry byte for byte. Skipped when 7zz is not installed.
set -u
N=$1
T=$2
command -v 7zz >/dev/null || { echo "7zz not installed: skipped"; exit 0; }
rm -rf "$T" && mkdir -p "$T/src"
fails=0

cat /usr/share/common-licenses/* >"$T/src/licenses.txt" 2>/dev/null
head -c 400000 /bin/bash >"$T/src/bash-part.bin"  # several output blocks, x86 code
head -c 70000 /dev/urandom >"$T/src/noise.bin"
printf 'x' >"$T/src/one.txt"
mkdir -p "$T/src/sub" && seq 1 50000 >"$T/src/sub/numbers.txt"

for method in LZMA LZMA:eos=off LZMA:d=64k:lc=0:lp=2:pb=0 XZ XZ:x=1; do
  for crypt in "" ZipCrypto; do
    name="$T/$(echo "$method" | tr ':=' '__')${crypt:+_$crypt}.zip"
    args=(-tzip "-mm=$method")
    [ -n "$crypt" ] && args+=("-mem=$crypt" -psecret)
    (cd "$T/src" && 7zz a "${args[@]}" "$name" . >/dev/null) || { echo "FAIL: 7zz $method"; fails=$((fails + 1)); continue; }
    rm -rf "$T/out" && mkdir "$T/out"
    if "$N" -q -P secret -d "$T/out" "$name" >"$T/log" 2>&1 && diff -r "$T/src" "$T/out" >/dev/null; then
      echo "ok: $method ${crypt:-plain}"
    else
      echo "FAIL: $method ${crypt:-plain}"; sed 's/^/  /' "$T/log"; fails=$((fails + 1))
    fi
  done
done

# A damaged LZMA entry is reported, never passed as good.
name="$T/LZMA.zip"
python3 - "$name" "$T/damaged.zip" <<'PY'
import struct, sys, zipfile
data = bytearray(open(sys.argv[1], 'rb').read())
entry = next(i for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.compress_type == 14)
at = entry.header_offset
start = at + 30 + struct.unpack_from('<H', data, at + 26)[0] + struct.unpack_from('<H', data, at + 28)[0]
data[start + entry.compress_size // 2] ^= 0x55  # the middle of an LZMA entry's data
open(sys.argv[2], 'wb').write(data)
PY
if "$N" -t -q "$T/damaged.zip" >"$T/log" 2>&1; then
  echo "FAIL: a damaged archive tested fine"; fails=$((fails + 1))
else
  echo "ok: damaged archive fails"
fi
exit $((fails > 0))
