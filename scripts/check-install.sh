#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses it as a new user would, with nothing but the
# install tree: the examples through find_package (the shared library, the static one, the C
# API, the unzip component), a program through pkg-config, the C API from a plain C file, and
# the Python module installed with pip into a virtual environment, with its tests.
# Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nq-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
python=/usr/bin/python3; [ -x $python ] || python=python3
fail() { echo "install check: $*" >&2; exit 1; }

echo "=== install into a scratch prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libnequatra.so.1' | head -1)")
[ -n "$libdir" ] || fail "libnequatra.so.1 was not installed"
[ -x "$prefix/bin/nqunzip" ] && [ -x "$prefix/bin/nqstore" ] || fail "nqunzip or nqstore missing"
[ -f "$prefix/share/man/man1/nqunzip.1" ] || fail "nqunzip's man page missing"
! find "$prefix/include" -name '*.cpp' | grep -q . || fail "sources were installed"
# Only the public API leaves the shared library.
if nm -D --defined-only "$libdir/libnequatra.so.1" | awk '$2 != "A" {print $3}' | c++filt | grep -v '^nq_\|^nq::\|nq::Error' | grep -q .; then
  nm -D --defined-only "$libdir/libnequatra.so.1" | awk '$2 != "A" {print $3}' | c++filt | grep -v '^nq_\|^nq::\|nq::Error' >&2
  fail "libnequatra exports more than its API"
fi

archive=$scratch/t.zip
$python - "$archive" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/readme.txt", "hello from the archive\n")
    z.writestr("data/numbers.csv", "".join("%d,%d\n" % (i, i * i) for i in range(20000)))
PY
expect_text() {  # name, expected, command...
  local name=$1 want=$2; shift 2
  local got; got=$("$@") || fail "$name failed"
  [ "$got" = "$want" ] || fail "$name printed '$got', not '$want'"
}

echo "=== consumer: find_package (examples/)"
cmake -S examples -B "$scratch/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/examples" -j "$(nproc)" >/dev/null
ex=$scratch/examples
expect_text read_entry "hello from the archive" "$ex/read_entry" "$archive" docs/readme.txt
expect_text read_entry_static "hello from the archive" "$ex/read_entry_static" "$archive" docs/readme.txt
! "$ex/read_entry" "$archive" README.TXT 2>/dev/null || fail "read_entry found an entry that is not there"
expect_text extract_progress "2 files extracted" "$ex/extract_progress" "$archive" "$scratch/out1" 2>/dev/null
cmp -s <("$ex/read_entry" "$archive" data/numbers.csv) "$scratch/out1/data/numbers.csv" || fail "extract_progress wrote other bytes"
"$ex/open_memory" "$archive" | grep -q '^data/numbers.csv deflate [0-9]*/[0-9]*' || fail "open_memory"
expect_text c_api "hello from the archive" "$ex/c_api" "$archive" docs/readme.txt 2>/dev/null
(cd "$scratch" && "$ex/component" "$archive" out2 >/dev/null) || fail "component"
[ -f "$scratch/out2/docs/readme.txt" ] || fail "component wrote nothing below the relative folder"

echo "=== consumer: pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --exists nequatra || fail "pkg-config does not find nequatra"
c++ -std=c++20 examples/read_entry.cpp $(pkg-config --cflags --libs nequatra) -Wl,-rpath,"$libdir" -o "$scratch/pc_read"
expect_text pkg-config "hello from the archive" "$scratch/pc_read" "$archive" docs/readme.txt

# The README's shortest program, as the README shows it.
awk '/^The shortest program/ {found=1} found && /^```cpp/ {inside=1; next} inside && /^```/ {exit} inside' README.md \
  > "$scratch/readme_program.cpp"
[ -s "$scratch/readme_program.cpp" ] || fail "the README's shortest program was not found"
c++ -std=c++20 "$scratch/readme_program.cpp" $(pkg-config --cflags --libs nequatra) -Wl,-rpath,"$libdir" \
  -o "$scratch/readme_program"
expect_text "README program" "hello from the archive" "$scratch/readme_program" "$archive" docs/readme.txt

echo "=== consumer: the C API from plain C"
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c_api.c $(pkg-config --cflags --libs nequatra) \
  -Wl,-rpath,"$libdir" -o "$scratch/c_api"
expect_text "C API" "hello from the archive" "$scratch/c_api" "$archive" docs/readme.txt 2>/dev/null

echo "=== Python module (pip into a virtual environment)"
$python -m venv --system-site-packages "$scratch/venv"
cp -r python "$scratch/python"
rm -rf "$scratch/python/build" "$scratch/python"/*.egg-info
NEQUATRA_LIBRARY=$libdir/libnequatra.so.1 "$scratch/venv/bin/pip" install -q --no-build-isolation --no-index \
  "$scratch/python" >/dev/null
expect_text "Python example" "hello from the archive" \
  "$scratch/venv/bin/python" examples/read_entry.py "$archive" docs/readme.txt
fixtures=$(cd .. && pwd)/shared/fixtures
set +e
(cd "$scratch" && NQ_FIXTURES_DIR="$fixtures" "$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$OLDPWD/python/tests" 2>&1) > "$scratch/pytest.log"
status=$?
set -e
tail -1 "$scratch/pytest.log"
# 5: pytest collected nothing, which here means the tests went missing.
case $status in
  0) ;;
  5) fail "pytest found no tests in python/tests" ;;
  *) cat "$scratch/pytest.log" >&2; fail "Python tests failed (pytest exit $status)" ;;
esac
echo "install check: the install tree builds and runs every consumer"
