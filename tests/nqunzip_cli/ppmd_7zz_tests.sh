#!/bin/bash
# ppmd_7zz_tests.sh NQUNZIP SCRATCH_DIR
# PPMd archives that 7-Zip writes, plain and encrypted (traditional and AES-256), made here from
# files of this machine: nqunzip must extract every entry byte for byte, and a damaged entry must
# fail. Skipped when 7zz is not installed.
set -u
N=$1
T=$2
command -v 7zz >/dev/null || { echo "7zz not installed: skipped"; exit 0; }
rm -rf "$T" && mkdir -p "$T/src"
fails=0

cat /usr/share/common-licenses/* >"$T/src/licenses.txt" 2>/dev/null
head -c 400000 /bin/bash >"$T/src/bash-part.bin"
printf 'x' >"$T/src/one.txt"
mkdir -p "$T/src/sub" && seq 1 50000 >"$T/src/sub/numbers.txt"

for options in "-mx=5" "-mx=9 -mo=16 -mmem=1m"; do
  for crypt in "" ZipCrypto AES256; do
    name="$T/ppmd$(echo "$options" | tr -d ' =-')${crypt:+_$crypt}.zip"
    read -r -a args <<<"-tzip -mm=PPMd $options"
    [ -n "$crypt" ] && args+=("-mem=$crypt" -psecret)
    (cd "$T/src" && 7zz a "${args[@]}" "$name" . >/dev/null) || { echo "FAIL: 7zz $options $crypt"; fails=$((fails + 1)); continue; }
    rm -rf "$T/out" && mkdir "$T/out"
    if "$N" -q -P secret -d "$T/out" "$name" >"$T/log" 2>&1 && diff -r "$T/src" "$T/out" >/dev/null; then
      echo "ok: PPMd $options ${crypt:-plain}"
    else
      echo "FAIL: PPMd $options ${crypt:-plain}"; sed 's/^/  /' "$T/log"; fails=$((fails + 1))
    fi
  done
done

# A damaged PPMd entry is reported, never passed as good.
python3 - "$T/ppmdmx5.zip" "$T/damaged.zip" <<'PY'
import struct, sys, zipfile
data = bytearray(open(sys.argv[1], 'rb').read())
entry = max((i for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.compress_type == 98),
            key=lambda i: i.compress_size)
at = entry.header_offset
start = at + 30 + struct.unpack_from('<H', data, at + 26)[0] + struct.unpack_from('<H', data, at + 28)[0]
data[start + entry.compress_size // 2] ^= 0x55  # the middle of the largest PPMd entry's data
open(sys.argv[2], 'wb').write(data)
PY
if "$N" -t -q "$T/damaged.zip" >"$T/log" 2>&1; then
  echo "FAIL: a damaged archive tested fine"; fails=$((fails + 1))
else
  echo "ok: damaged archive fails"
fi
exit $((fails > 0))
