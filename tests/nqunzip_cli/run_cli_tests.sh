#!/bin/bash
# run_cli_tests.sh NQUNZIP FIXTURES_DIR SCRATCH_DIR
set -u
N=$1
FIX=$2/zip
T=$3
rm -rf "$T" && mkdir -p "$T"
fails=0

# expect CODE DESCRIPTION COMMAND...: runs the command, checks its exit code.
expect() {
  local want=$1 what=$2
  shift 2
  "$@" >"$T/stdout" 2>"$T/stderr" </dev/null
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; sed 's/^/  stderr: /' "$T/stderr"
    fails=$((fails + 1))
  else
    echo "ok: $what"
  fi
}
# check DESCRIPTION CONDITION...
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}

expect 0 "no arguments prints the usage" "$N"
check "the usage goes to standard output" grep -q "^usage: nqunzip" "$T/stdout"
expect 10 "unknown option" "$N" -Y x.zip
expect 9 "-l and -t together: -t wins, the archive is missing" "$N" -l -t x.zip
expect 10 "unknown code page" "$N" -O 12345 x.zip
expect 10 "thread count of 0" "$N" -T 0 x.zip
expect 10 "thread count not a number" "$N" -T two x.zip
expect 10 "thread count missing" "$N" -T
expect 9 "after the archive -T names an entry" "$N" x.zip -T
expect 9 "missing archive" "$N" -l "$T/nothing.zip"
check "missing archive is named" grep -q "cannot find or open .*nothing.zip" "$T/stderr"
head -c 5000 /dev/urandom >"$T/noise.bin"
expect 9 "not a ZIP archive" "$N" -t "$T/noise.bin"
expect 0 "--identify still works" "$N" --identify "$T/noise.bin"
# A file spec that selects nothing fails, and says why.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("a.txt", "x")' "$T/one.zip"
"$N" -d "$T/none-out" "$T/one.zip" 'nomatch*.doc' >"$T/stdout" 2>"$T/stderr" </dev/null
check "a file spec that selects nothing fails" test $? -ne 0
check "and says so" grep -q "filename not matched" "$T/stderr"

# Selection as unzip's: an exact path, case counting unless -C, wildcards crossing "/" unless -W.
python3 - "$T/match.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n in ("readme.txt", "a/readme.txt", "a/B.TXT", "a/b/deep.txt", "x[1].txt"):
        z.writestr(n, n)
PY
# spec | options | the files expected
while IFS='|' read -r spec opts want; do
  rm -rf "$T/m"
  "$N" -q $opts "$T/match.zip" "$spec" -d "$T/m" >/dev/null 2>&1
  got=$(cd "$T/m" 2>/dev/null && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  check "select '$spec' $opts: $want" test "$got" = "$want"
done <<'ROWS'
readme.txt||./readme.txt 
README.TXT|-C|./readme.txt 
*readme.txt||./a/readme.txt ./readme.txt 
*.txt|-W|./readme.txt ./x[1].txt 
**.txt|-W|./a/b/deep.txt ./a/readme.txt ./readme.txt ./x[1].txt 
a/?.TXT||./a/B.TXT 
a/[!r]*||./a/B.TXT ./a/b/deep.txt 
x\[1].txt||./x[1].txt 
ROWS
expect 11 "a name that matches nothing" "$N" -q "$T/match.zip" README.TXT -d "$T/m2"
check "is named" grep -q "filename not matched:  README.TXT" "$T/stderr"
expect 11 "-x that leaves nothing" "$N" -q "$T/match.zip" -x "*" -d "$T/m2"
expect 0 "combined options and -dDIR" "$N" -qqod"$T/m3" "$T/match.zip" readme.txt
check "extracted into DIR" test -f "$T/m3/readme.txt"

# Threads: a tree made by zip comes out the same on one thread, on several and from unzip.
if command -v zip >/dev/null && command -v unzip >/dev/null; then
  src="$T/tree-src"
  mkdir -p "$src/a/b" "$src/c"
  for i in $(seq 1 40); do seq "$i" $((i * 300)) >"$src/a/n$i.txt"; done
  for i in $(seq 1 10); do head -c $((i * 1000)) /dev/urandom >"$src/a/b/r$i.bin"; done
  seq 1 400000 >"$src/c/large.txt"
  (cd "$src" && zip -qr "$T/tree.zip" . && zip -q -0 "$T/tree.zip" a/n1.txt)
  unzip -q "$T/tree.zip" -d "$T/tree-unzip"
  for t in 1 2 4; do
    expect 0 "tree with -T $t" "$N" -q -T "$t" -d "$T/tree-$t" "$T/tree.zip"
    check "tree with -T $t is unzip's" diff -r "$T/tree-unzip" "$T/tree-$t"
  done
fi

if [ ! -f "$FIX/MANIFEST.tsv" ]; then
  echo "fixtures not found: the checks on real archives are skipped"
  exit $((fails > 0))
fi

expect 0 "list" "$N" -l "$FIX/infozip_crypt.zip"
check "list names the entries and the total" grep -q "9 files" "$T/stdout"
check "list marks encrypted entries" grep -q "\* Moltravix 3/App.bin" "$T/stdout"
check "and says what the mark means" grep -q "(\* = encrypted)" "$T/stdout"
expect 0 "list of an archive without encryption" "$N" -l "$FIX/PKZ110EI.ZIP"
check "has no encryption legend" test "$(grep -c encrypted "$T/stdout")" = 0
expect 0 "list as JSON" "$N" -l --json "$FIX/zipcrypto.zip"
check "one JSON object per entry" test "$(grep -c '^{"name":' "$T/stdout")" = 8

expect 0 "test with the password" "$N" -t -P "correct horse battery staple" "$FIX/infozip_crypt.zip"
expect 0 "test with the right one of several passwords" "$N" -t -q -P wrong -P "correct horse battery staple" "$FIX/infozip_crypt.zip"
expect 1 "test without a password" "$N" -t "$FIX/infozip_crypt.zip"
check "a failure line names the entry" grep -q "Moltravix 3/App.bin: " "$T/stderr"
check "later encrypted entries: the same wording" grep -q "Moltravix 3/Link.url: unable to get password" "$T/stderr"
expect 1 "test with a wrong password" "$N" -t -q -P nope "$FIX/infozip_crypt.zip"
expect 0 "test as JSON" "$N" -t --json -P test "$FIX/zipcrypto.zip"
check "JSON test verdicts" grep -q '"ok":true' "$T/stdout"

expect 0 "pipe one entry" "$N" -p -P test "$FIX/zipcrypto.zip" brown.txt
want=$(awk -F'\t' '$1=="zipcrypto.zip" && $9=="62726f776e2e747874" {print $8}' "$FIX/MANIFEST.tsv")
check "piped content is the entry's" test "$(sha256sum <"$T/stdout" | cut -d' ' -f1)" = "$want"

expect 1 "evil names are refused" "$N" -q -d "$T/evil/out" "$FIX/Zip.Evil.zip"
check "the refused entry is named" grep -q "Temp/evil.txt: Invalid file name" "$T/stderr"
check "only good.txt is written" test "$(cd "$T/evil" && find . -type f)" = "./out/good.txt"

expect 51 "truncated archive" "$N" -q -d "$T/trunc" "$FIX/truncated.zip"
check "truncated archive gives a message" grep -q "long.bin: Compressed data are cut short or have no end" "$T/stderr"

# Every archive, extracted, against the manifest; -t must agree with the extraction.
for zip in $(awk -F'\t' 'NR>1 {print $1}' "$FIX/MANIFEST.tsv" | sort -u); do
  case $zip in Zip.Evil.zip|truncated.zip) continue ;; esac
  pw=()
  case $zip in
    infozip_crypt.zip) pw=(-P "correct horse battery staple") ;;
    7z_deflate64_crypt.zip) pw=(-P green) ;;
    zipcrypto.zip) pw=(-P test) ;;
  esac
  expect 0 "extract $zip" "$N" -qo "${pw[@]}" -d "$T/all/$zip" "$FIX/$zip"
  expect 0 "test $zip" "$N" -t -q "${pw[@]}" "$FIX/$zip"
done
if command -v python3 >/dev/null; then
  expect 0 "extracted files match the manifest" python3 "$(dirname "$0")/verify_manifest.py" "$FIX/MANIFEST.tsv" "$T/all"
  cat "$T/stdout"
fi

# Overwrite rules, folders and selection.
mkdir -p "$T/ow"
expect 0 "first extraction" "$N" -q -P test -d "$T/ow" "$FIX/zipcrypto.zip"
echo changed >"$T/ow/brown.txt"
expect 0 "-n keeps existing files" "$N" -q -n -P test -d "$T/ow" "$FIX/zipcrypto.zip"
check "-n left the file alone" grep -q changed "$T/ow/brown.txt"
expect 0 "-o overwrites" "$N" -q -o -P test -d "$T/ow" "$FIX/zipcrypto.zip"
check "-o replaced the file" test "$(cat "$T/ow/brown.txt")" != changed
expect 0 "-j with a file spec and an exclusion" "$N" -q -j -d "$T/junk" -P "correct horse battery staple" \
  "$FIX/infozip_crypt.zip" "Moltravix 3/Data/*" -x "*.bin"
check "-j drops folders and -x excludes" test "$(cd "$T/junk" && find . -type f)" = "./text.txt"

# Streams, code page names, output that cannot be written.
expect 0 "-O takes the name iconv gives" "$N" -l -O CP866 "$FIX/zipcrypto.zip"
stdin_run() { "$N" "$@" <"$FIX/zipcrypto.zip"; }
expect 0 "list from standard input" stdin_run -l -
check "standard input lists the entries" test "$(grep -c brown.txt "$T/stdout")" = 1
piped_run() { cat "$FIX/zipcrypto.zip" | "$N" -q -P test -d "$T/piped" /dev/stdin; }
expect 0 "extract from a pipe" piped_run
check "the pipe's entries are written" test -f "$T/piped/brown.txt"
check "no copy of the stream is left" test -z "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'nqunzip-stdin-*' -newer "$T/stdout" 2>/dev/null)"
if [ -w /dev/full ]; then
  full_run() { "$N" -p -P test "$FIX/zipcrypto.zip" >/dev/full; }
  expect 50 "-p into a full device fails (disk full)" full_run
fi

echo "$fails failure(s)"
exit $((fails > 0))
