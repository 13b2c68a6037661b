#!/bin/bash
# sevenzip_methods_tests.sh NQUNZIP SCRATCH_DIR
# Archives that 7-Zip writes with LZMA (with and without the end marker), xz and PPMd entries
# (restart and cut-off of a full model), plain and encrypted, made here from files of this
# machine, and one large bzip2 entry: nqunzip must extract every entry byte for byte, and a
# damaged LZMA or PPMd entry must fail. Skipped when 7zz is not installed.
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

# 7zz options | the encryptions to try besides none
cases=(
  "-mm=LZMA|ZipCrypto"
  "-mm=LZMA:eos=off|ZipCrypto"
  "-mm=LZMA:d=64k:lc=0:lp=2:pb=0|ZipCrypto"
  "-mm=XZ|ZipCrypto"
  "-mm=XZ:x=1|ZipCrypto"
  "-mm=PPMd -mx=5|ZipCrypto AES256"
  "-mm=PPMd -mx=9 -mo=16 -mmem=1m|ZipCrypto AES256"
)
for c in "${cases[@]}"; do
  options=${c%%|*}
  for crypt in "" ${c#*|}; do
    name="$T/$(echo "$options" | tr -d ' =:-')${crypt:+_$crypt}.zip"
    read -r -a args <<<"-tzip $options"
    [ -n "$crypt" ] && args+=("-mem=$crypt" -psecret)
    (cd "$T/src" && 7zz a "${args[@]}" "$name" . >/dev/null) || { echo "FAIL: 7zz $options $crypt"; fails=$((fails + 1)); continue; }
    rm -rf "$T/out" && mkdir "$T/out"
    if "$N" -q -P secret -d "$T/out" "$name" >"$T/log" 2>&1 && diff -r "$T/src" "$T/out" >/dev/null; then
      echo "ok: $options ${crypt:-plain}"
    else
      echo "FAIL: $options ${crypt:-plain}"; sed 's/^/  /' "$T/log"; fails=$((fails + 1))
    fi
  done
done

# One large bzip2 entry (100k blocks), plain and encrypted, on one thread and on two (blocks are
# then decoded ahead).
mkdir -p "$T/big" && cat /usr/share/common-licenses/* /bin/bash >"$T/big/mixed.bin"
for crypt in "" ZipCrypto AES256; do
  name="$T/bzip2${crypt:+_$crypt}.zip"
  (cd "$T/big" && 7zz a -tzip -mm=BZip2:d=100k ${crypt:+-mem=$crypt -psecret} "$name" . >/dev/null) ||
    { echo "FAIL: 7zz bzip2 $crypt"; fails=$((fails + 1)); continue; }
  for threads in 1 2; do
    rm -rf "$T/out" && mkdir "$T/out"
    if "$N" -q -T "$threads" -P secret -d "$T/out" "$name" >"$T/log" 2>&1 && diff -r "$T/big" "$T/out" >/dev/null; then
      echo "ok: bzip2 ${crypt:-plain} -T $threads"
    else
      echo "FAIL: bzip2 ${crypt:-plain} -T $threads"; sed 's/^/  /' "$T/log"; fails=$((fails + 1))
    fi
  done
done

# A damaged entry is reported, never passed as good: the middle of the largest entry of the
# method is flipped.
for damage in "mmLZMA.zip 14" "mmPPMdmx5.zip 98"; do
  read -r archive method <<<"$damage"
  rm -f "$T/damaged.zip"
  python3 - "$T/$archive" "$T/damaged.zip" "$method" <<'PY'
import struct, sys, zipfile
data = bytearray(open(sys.argv[1], 'rb').read())
entry = max((i for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.compress_type == int(sys.argv[3])),
            key=lambda i: i.compress_size)
at = entry.header_offset
start = at + 30 + struct.unpack_from('<H', data, at + 26)[0] + struct.unpack_from('<H', data, at + 28)[0]
data[start + entry.compress_size // 2] ^= 0x55
open(sys.argv[2], 'wb').write(data)
PY
  if "$N" -t -q "$T/damaged.zip" >"$T/log" 2>&1; then
    echo "FAIL: a damaged $archive tested fine"; fails=$((fails + 1))
  else
    echo "ok: damaged $archive fails"
  fi
done
exit $((fails > 0))
