#!/usr/bin/env python3
"""nqunzip reading an archive from a stream (standard input, /dev/stdin, a FIFO): entries are
read as they arrive, through their local headers, with sizes in the header or in a descriptor
after the data.

Usage: stream_tests.py NQUNZIP SCRATCH_DIR
"""
import io
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import zipfile

NQ = sys.argv[1]
T = sys.argv[2]
shutil.rmtree(T, ignore_errors=True)
os.makedirs(T)
failures = 0


def check(what, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok or not detail else "\n  " + detail))
    if not ok:
        failures += 1


class Unseekable(io.RawIOBase):
    """A file zipfile cannot seek back in: it writes data descriptors, as to a pipe."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


rnd = random.Random(31)
TEXT = "".join("line %d of the text\n" % i for i in range(40000)).encode()
NOISE = rnd.randbytes(200000)
CONTENT = {"one.txt": b"first entry\n" * 500, "sub/two.txt": TEXT, "sub/noise.bin": NOISE, "empty.txt": b""}


def python_zip(path, method, streamed):
    with open(path, "wb") as f:
        z = zipfile.ZipFile(Unseekable(f) if streamed else f, "w", method)
        z.writestr("sub/", b"")
        for name, data in CONTENT.items():
            z.writestr(name, data)
        z.close()


def run(args, data=None, stdin=None):
    p = subprocess.run([NQ] + args, input=data, stdin=stdin, capture_output=True)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def tree(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for n in files:
            full = os.path.join(root, n)
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder).replace(os.sep, "/")] = f.read()
    return found


# The kinds of stream: (name, builder) -> an archive holding CONTENT.
src = os.path.join(T, "src")
for name, data in CONTENT.items():
    os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)
kinds = []
for label, method in (("deflate", zipfile.ZIP_DEFLATED), ("bzip2", zipfile.ZIP_BZIP2),
                      ("lzma", zipfile.ZIP_LZMA), ("stored", zipfile.ZIP_STORED)):
    for streamed in (False, True):
        path = os.path.join(T, "py_%s_%s.zip" % (label, "descriptor" if streamed else "sized"))
        python_zip(path, method, streamed)
        kinds.append(path)
names = sorted(CONTENT)
if shutil.which("zip"):
    # zip writing to a pipe puts the sizes in descriptors; -P adds the traditional cipher.
    for label, extra in (("zip_pipe", []), ("zip_pipe_crypt", ["-P", "pw"])):
        path = os.path.join(T, label + ".zip")
        with open(path, "wb") as out:
            subprocess.run(["zip", "-q", "-r"] + extra + ["-", "."], cwd=src, stdout=out, check=True)
        kinds.append(path)
if shutil.which("7zz"):
    for method in ("Deflate64", "Deflate", "BZip2"):
        path = os.path.join(T, "7zz_%s.zip" % method)
        with open(path, "wb") as out:
            subprocess.run(["7zz", "a", "-tzip", "-mm=" + method, "-so", "x.zip"] + names, cwd=src, stdout=out,
                           stderr=subprocess.DEVNULL, check=True)
        kinds.append(path)

for path in kinds:
    label = os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read()
    out = os.path.join(T, "out-" + label)
    rc, _, err = run(["-q", "-P", "pw", "-d", out, "-"], data)
    check("%s: extracted from standard input" % label, rc == 0 and tree(out) == CONTENT, "exit %d %s" % (rc, err))
    rc, so, err = run(["-t", "-P", "pw", "-"], data)
    check("%s: tested from standard input" % label, rc == 0 and "No errors detected" in so, "exit %d %s" % (rc, err))
    rc, so, err = run(["-l", "-"], data)
    check("%s: listed from standard input" % label, rc == 0 and all(n in so for n in names) and
          " %d " % len(TEXT) in so, "exit %d %s" % (rc, so + err))

# The archive named as /dev/stdin, and as a FIFO.
data = open(os.path.join(T, "py_deflate_descriptor.zip"), "rb").read()
with open(os.path.join(T, "py_deflate_descriptor.zip"), "rb") as f:
    rc, _, err = run(["-q", "-d", os.path.join(T, "devstdin"), "/dev/stdin"], stdin=f)
check("/dev/stdin is read as a stream", rc == 0 and tree(os.path.join(T, "devstdin")) == CONTENT, err)
if hasattr(os, "mkfifo"):
    fifo = os.path.join(T, "archive.fifo")
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: open(fifo, "wb").write(data))
    writer.start()
    rc, _, err = run(["-q", "-d", os.path.join(T, "fifo"), fifo])
    writer.join()
    check("a FIFO named as the archive is read as a stream", rc == 0 and tree(os.path.join(T, "fifo")) == CONTENT,
          err)

# A stored entry whose sizes follow it, too large to hold back: refused by name, the others kept.
big = rnd.randbytes(3 << 20)
path = os.path.join(T, "stored_big.zip")
with open(path, "wb") as f:
    z = zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_STORED)
    z.writestr("before.txt", b"before\n")
    z.writestr("big.bin", big)
    z.writestr("after.txt", b"after\n")
    z.close()
out = os.path.join(T, "stored-big")
rc, _, err = run(["-q", "-d", out, "-"], open(path, "rb").read())
check("a large stored entry with a descriptor is refused", rc == 81 and "big.bin" in err and "stream" in err,
      "exit %d %s" % (rc, err))
check("and the entries around it are extracted", tree(out) == {"before.txt": b"before\n", "after.txt": b"after\n"},
      str(sorted(tree(out))))

# Cut streams: every cut ends with a non-zero exit, and no file holds less than its entry.
for path in (os.path.join(T, "py_deflate_descriptor.zip"), os.path.join(T, "py_stored_sized.zip")):
    data = open(path, "rb").read()
    for cut in (10, 40, 200, len(data) // 3, len(data) // 2, len(data) - 30):
        out = os.path.join(T, "cut-%s-%d" % (os.path.basename(path), cut))
        rc, _, err = run(["-q", "-d", out, "-"], data[:cut])
        got = tree(out)
        whole = all(CONTENT.get(n) == d for n, d in got.items())
        check("%s cut at %d: exit %d, no partial file" % (os.path.basename(path), cut, rc), rc in (51, 9) and whole,
              "exit %d, files %s, %s" % (rc, sorted(got), err))

# A file of the same name that stood there is kept when the stream is cut inside its entry.
data = open(os.path.join(T, "py_deflate_descriptor.zip"), "rb").read()
out = os.path.join(T, "cut-keep")
os.makedirs(os.path.join(out, "sub"))
with open(os.path.join(out, "sub", "two.txt"), "wb") as f:
    f.write(b"old")
cut = data.find(b"sub/two.txt") + 5000
rc, _, err = run(["-q", "-o", "-d", out, "-"], data[:cut])
check("a cut entry leaves the old file as it was", rc == 51 and open(os.path.join(out, "sub", "two.txt"), "rb").read()
      == b"old", "exit %d %s" % (rc, err))

# Standard input holds the archive: the question before replacing a file reads nothing from it
# (as at the end of input: "[N]one"), and every other entry still arrives whole.
data = open(os.path.join(T, "py_deflate_descriptor.zip"), "rb").read()
out = os.path.join(T, "no-questions")
os.makedirs(out)
with open(os.path.join(out, "one.txt"), "wb") as f:
    f.write(b"mine")
rc, _, err = run(["-q", "-d", out, "-"], data)
expected = dict(CONTENT, **{"one.txt": b"mine"})
check("standard input answers no question", rc == 1 and tree(out) == expected, "exit %d %s" % (rc, err))
rc, _, err = run(["-q", "-d", os.path.join(T, "nomatch"), "-", "nothing.txt"], data)
check("a file spec no entry of the stream matches exits 11", rc == 11 and "nothing.txt" in err,
      "exit %d %s" % (rc, err))

# Bytes in front of the first entry: the stream is kept whole first, and that is said.
data = b"#!/bin/sh\nexit 0\n" + open(os.path.join(T, "py_deflate_sized.zip"), "rb").read()
out = os.path.join(T, "prefixed")
rc, _, err = run(["-q", "-d", out, "-"], data)
check("a stream with bytes in front is read whole, announced", rc == 0 and tree(out) == CONTENT and
      "whole stream" in err, "exit %d %s" % (rc, err))

# An empty archive: a warning, as for a file.
rc, _, err = run(["-l", "-"], b"PK\x05\x06" + bytes(18))
check("an empty archive from a stream warns", rc == 1 and "zipfile is empty" in err, "exit %d %s" % (rc, err))
rc, _, err = run(["-l", "-"], b"")
check("an empty stream is no archive", rc == 9, "exit %d %s" % (rc, err))

# Memory stays bounded: a stream much larger than the window.
large = os.path.join(T, "large.zip")
chunk = rnd.randbytes(1 << 20)
with open(large, "wb") as f:
    z = zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED, compresslevel=1)
    with z.open("large.bin", "w") as entry:
        for _ in range(96):
            entry.write(chunk)
    z.close()


def peak_kib(archive):
    """The peak memory of `nqunzip -t` reading archive from standard input, measured from a
    small interpreter (a child forked from this one would count this one's memory)."""
    probe = ("import os, subprocess, sys\n"
             "f = open(sys.argv[2], 'rb')\n"
             "p = subprocess.Popen([sys.argv[1], '-t', '-q', '-'], stdin=f, stdout=subprocess.DEVNULL)\n"
             "_, status, usage = os.wait4(p.pid, 0)\n"
             "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)\n")
    rc, kib = subprocess.run([sys.executable, "-c", probe, NQ, archive], capture_output=True, text=True,
                             check=True).stdout.split()
    return int(rc), int(kib)


base_rc, base_kib = peak_kib(os.path.join(T, "py_deflate_descriptor.zip"))
rc, kib = peak_kib(large)
check("a 96 MiB stream is tested in bounded memory (%d KiB, %d KiB for a small one)" % (kib, base_kib),
      rc == 0 and base_rc == 0 and kib - base_kib < 16 * 1024, "exit %d" % rc)

# Ctrl-C while an entry arrives: exit 80, nothing of that entry is left.
data = open(os.path.join(T, "py_deflate_descriptor.zip"), "rb").read()
out = os.path.join(T, "interrupted")
p = subprocess.Popen([NQ, "-q", "-d", out, "-"], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
p.stdin.write(data[:data.find(b"sub/two.txt") + 100000])
p.stdin.flush()
deadline = time.time() + 10
while time.time() < deadline and not os.path.exists(os.path.join(out, "one.txt")):
    time.sleep(0.05)
time.sleep(0.2)
p.send_signal(signal.SIGINT)
try:
    p.stdin.close()
except BrokenPipeError:
    pass
rc = p.wait(timeout=20)
got = tree(out)
check("Ctrl-C while reading a stream exits 80", rc == 80, "exit %d" % rc)
check("and leaves only whole files", all(CONTENT.get(n) == d for n, d in got.items()) and "sub/two.txt" not in got,
      str(sorted(got)))

# Ctrl-C while a stream that must be kept whole is listed: exit 80, and its copy is gone.
private_tmp = os.path.join(T, "tmp")
os.makedirs(private_tmp)
data = b"#!/bin/sh\nexit 0\n" + open(os.path.join(T, "py_deflate_sized.zip"), "rb").read()
p = subprocess.Popen([NQ, "-l", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                     env=dict(os.environ, TMPDIR=private_tmp))
p.stdin.write(data[:len(data) // 2])
p.stdin.flush()
deadline = time.time() + 10
while time.time() < deadline and not os.listdir(private_tmp):
    time.sleep(0.05)
p.send_signal(signal.SIGINT)
try:
    p.stdin.close()
except BrokenPipeError:
    pass
rc = p.wait(timeout=20)
check("Ctrl-C while a kept stream is listed exits 80", rc == 80, "exit %d" % rc)
check("and its temporary copy is removed", os.listdir(private_tmp) == [], str(os.listdir(private_tmp)))

print("%d failure(s)" % failures)
sys.exit(1 if failures else 0)
