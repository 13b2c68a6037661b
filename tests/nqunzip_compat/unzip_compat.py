#!/usr/bin/env python3
"""unzip_compat.py NQUNZIP SCRATCH: runs Info-ZIP unzip and nqunzip over one table of cases and
requires the same files, the same exit code and the same listed values. Exits 77 (skipped) when
unzip is not installed."""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import io
import zipfile
import zlib

NQ = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[2])
UNZIP = shutil.which("unzip")
if not UNZIP:
    print("unzip not installed: skipped")
    sys.exit(77)

OLD = (2001, 2, 3, 4, 5, 6)
NEW = (2021, 6, 7, 8, 9, 10)


def add(z, name, data, date=OLD, method=zipfile.ZIP_DEFLATED, text=None, host=3):
    info = zipfile.ZipInfo(name, date)
    info.compress_type = method
    info.create_system = host
    info.external_attr = ((0o40755 if name.endswith("/") else 0o100644) << 16) if host == 3 else 0x20
    if name.endswith("/"):
        info.external_attr |= 0x10
    if text is not None:
        info.internal_attr = 1 if text else 0
    z.writestr(info, data)


def make_archives(d):
    with zipfile.ZipFile(os.path.join(d, "dup.zip"), "w") as z:
        add(z, "readme.txt", b"top\n", text=True)
        add(z, "a/", b"")
        add(z, "a/readme.txt", b"inner\n", text=True)
        add(z, "a/B.TXT", b"upper\n", text=True)
        add(z, "a/b/deep.txt", b"deep\n", text=True)
        add(z, "dos.txt", b"l1\r\nl2\r\n", method=zipfile.ZIP_STORED, text=True)
        add(z, "big.bin", bytes(range(256)) * 300, text=False)
        add(z, "new.txt", b"newer entry\n", date=NEW, text=True)
        z.comment = b"the archive comment"
    zipfile.ZipFile(os.path.join(d, "empty.zip"), "w").close()
    with zipfile.ZipFile(os.path.join(d, "folders.zip"), "w") as z:
        add(z, "empty/", b"")
        add(z, "full/", b"")
        add(z, "full/x.txt", b"x\n")
    # What the extraction lines show: each verb, a link, a text entry, a name past the column.
    with zipfile.ZipFile(os.path.join(d, "lines.zip"), "w") as z:
        add(z, "d/", b"")
        add(z, "d/a.txt", b"hello\n" * 100, text=True)
        add(z, "s.txt", b"hi\n", method=zipfile.ZIP_STORED, text=False)
        link = zipfile.ZipInfo("link", OLD)
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, b"s.txt")
        add(z, "a_name_longer_than_the_column.txt", b"long\n", method=zipfile.ZIP_STORED, text=True)
    with zipfile.ZipFile(os.path.join(d, "dosnames.zip"), "w") as z:
        add(z, "README.TXT", b"dos\n", host=0, text=True)
        add(z, "Mixed.Txt", b"mixed\n", host=0, text=True)
    # A damaged entry: its data changed after the CRC was written.
    with zipfile.ZipFile(os.path.join(d, "badcrc-src.zip"), "w") as z:
        add(z, "fine.txt", b"fine\n", method=zipfile.ZIP_STORED)
        add(z, "readme.txt", b"top secret\n", method=zipfile.ZIP_STORED)
    data = bytearray(open(os.path.join(d, "badcrc-src.zip"), "rb").read())
    os.remove(os.path.join(d, "badcrc-src.zip"))
    at = data.find(b"top secret\n")
    data[at:at + 3] = b"tip"
    open(os.path.join(d, "badcrc.zip"), "wb").write(data)
    # An entry of a method neither tool knows (stored bytes under method 77).
    with zipfile.ZipFile(os.path.join(d, "unknown_method.zip"), "w") as z:
        add(z, "ok.txt", b"fine\n", method=zipfile.ZIP_STORED)
        add(z, "odd.bin", b"0123456789", method=zipfile.ZIP_STORED)
    data = bytearray(open(os.path.join(d, "unknown_method.zip"), "rb").read())
    for sig in (b"PK\x03\x04", b"PK\x01\x02"):
        start = 0
        while True:
            at = data.find(sig, start)
            if at < 0:
                break
            name_at = at + (30 if sig == b"PK\x03\x04" else 46)
            nlen = struct.unpack_from("<H", data, at + (26 if sig == b"PK\x03\x04" else 28))[0]
            if bytes(data[name_at:name_at + nlen]) == b"odd.bin":
                struct.pack_into("<H", data, at + (8 if sig == b"PK\x03\x04" else 10), 77)
            start = at + 4
    open(os.path.join(d, "unknown_method.zip"), "wb").write(data)
    # Directories that do not hold together (unzip: 3, severe) and headers cut short by the end
    # of the file (unzip: 51).
    def damaged(name, change):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            add(z, "a.txt", b"alpha\n" * 50)
            add(z, "b.txt", b"beta\n" * 50)
        data = bytearray(buf.getvalue())
        centrals = [i for i in range(len(data)) if data[i:i + 4] == b"PK\x01\x02"]
        change(data, centrals, data.rfind(b"PK\x05\x06"))
        open(os.path.join(d, name), "wb").write(data)

    damaged("count_more.zip", lambda b, c, e: struct.pack_into("<HH", b, e + 8, 3, 3))
    damaged("count_less.zip", lambda b, c, e: struct.pack_into("<HH", b, e + 8, 1, 1))
    damaged("central_sig.zip", lambda b, c, e: b.__setitem__(slice(c[1], c[1] + 2), b"XX"))
    damaged("dir_size.zip", lambda b, c, e: struct.pack_into("<I", b, e + 12, 5000))
    damaged("first_name_long.zip", lambda b, c, e: struct.pack_into("<H", b, c[0] + 28, 15))
    damaged("last_name_past_end.zip", lambda b, c, e: struct.pack_into("<H", b, c[1] + 28, 35))
    damaged("first_extra_past_end.zip", lambda b, c, e: struct.pack_into("<H", b, c[0] + 30, 5000))
    open(os.path.join(d, "noise.bin"), "wb").write(bytes((i * 37) % 251 for i in range(3000)))
    if shutil.which("zip"):
        src = os.path.join(d, "crypt-src")
        os.makedirs(src)
        for n in ("one.txt", "two.txt"):
            open(os.path.join(src, n), "w").write(n * 20)
        # One header in 256 passes the check of a wrong password by chance: such an archive is
        # made again, so that "nope" is wrong for both tools.
        for _ in range(20):
            for n in ("crypt.zip", "halfcrypt.zip"):
                if os.path.exists(os.path.join(d, n)):
                    os.remove(os.path.join(d, n))
            subprocess.run(["zip", "-q", "-P", "secret", os.path.join(d, "crypt.zip"), "one.txt", "two.txt"],
                           cwd=src, check=True)
            subprocess.run(["zip", "-q", os.path.join(d, "halfcrypt.zip"), "one.txt"], cwd=src, check=True)
            subprocess.run(["zip", "-q", "-P", "secret", os.path.join(d, "halfcrypt.zip"), "two.txt"], cwd=src,
                           check=True)
            codes = [subprocess.run([UNZIP, "-qqt", "-P", "nope", os.path.join(d, n)], capture_output=True).returncode
                     for n in ("crypt.zip", "halfcrypt.zip")]
            if codes == [82, 1]:
                break


def tree(root):
    out = {}
    for base, dirs, files in os.walk(root):
        for n in dirs:
            out[os.path.relpath(os.path.join(base, n), root) + "/"] = None
        for n in files:
            p = os.path.join(base, n)
            out[os.path.relpath(p, root)] = open(p, "rb").read()
    return out


def prepare(case_dir, setup):
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(case_dir)
    for n in os.listdir(ARCHIVES):
        p = os.path.join(ARCHIVES, n)
        if os.path.isfile(p):
            os.symlink(p, os.path.join(case_dir, n))
    os.makedirs(os.path.join(case_dir, "out"))
    for name, content, stamp in setup:
        p = os.path.join(case_dir, "out", name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        open(p, "wb").write(content)
        if stamp:
            t = time.mktime(stamp + (0, 0, -1))
            os.utime(p, (t, t))


def run_plain(tool, args, case_dir):
    r = subprocess.run([tool] + args, cwd=case_dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return r.returncode, r.stdout


def run_pty(tool, args, case_dir, answers):
    """Runs the tool on a pseudo-terminal, sending each answer after the next question."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(case_dir)
        os.execv(tool, [tool] + args)
    seen = b""
    pending = list(answers)
    deadline = time.time() + 30
    while time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        asked = seen.count(b"[r]ename: ") + seen.count(b"new name: ")
        answered = len(answers) - len(pending)
        if pending and asked > answered:
            os.write(fd, pending.pop(0))
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:
        os.kill(pid, signal.SIGKILL)  # stuck: fails the row
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    return code, seen


def listed_values(text):
    return [line.split() for line in text.decode("latin-1").splitlines() if line.strip()]


# name, arguments (the archive and "out" as the folder), what is compared, setup files, answers
ALL = ("files", "code")
CASES = [
    ("combined -qo", ["-qo", "dup.zip", "-d", "out"], ALL),
    ("combined -qqo", ["-qqo", "dup.zip", "-d", "out"], ALL),
    ("-dDIR", ["-qodout", "dup.zip"], ALL),
    ("-ojd DIR", ["-qojd", "out", "dup.zip", "a/*"], ALL),
    ("-d after the archive", ["-q", "dup.zip", "-d", "out"], ALL),
    ("-- ends the options", ["-q", "--", "dup.zip", "-d", "out"], ALL),
    ("archive without .zip", ["-q", "dup", "-d", "out"], ALL),
    ("exact name", ["-q", "dup.zip", "readme.txt", "-d", "out"], ALL),
    ("case counts", ["-q", "dup.zip", "README.TXT", "-d", "out"], ALL),
    ("-C ignores case", ["-qC", "dup.zip", "README.TXT", "-d", "out"], ALL),
    ("* crosses /", ["-q", "dup.zip", "*readme.txt", "-d", "out"], ALL),
    ("? and sets", ["-q", "dup.zip", "?/[a-c]*", "-d", "out"], ALL),
    ("[!...]", ["-q", "dup.zip", "[!ar]*", "-d", "out"], ALL),
    ("-W stops at /", ["-qW", "dup.zip", "*.txt", "-d", "out"], ALL),
    ("-W with **", ["-qW", "dup.zip", "**.txt", "-d", "out"], ALL),
    ("-x list", ["-q", "dup.zip", "-x", "*.txt", "big.bin", "-d", "out"], ALL),
    ("-x after -d", ["-q", "dup.zip", "-d", "out", "-x", "a/*"], ALL),
    ("-x excludes all", ["-q", "dup.zip", "readme.txt", "-x", "*"], ALL),
    ("no match", ["-q", "dup.zip", "nothing.txt", "-d", "out"], ALL),
    ("one of two no match", ["-q", "dup.zip", "dos.txt", "nothing", "-d", "out"], ALL),
    ("-j", ["-qj", "dup.zip", "a/b/*", "-d", "out"], ALL),
    ("empty folders", ["-q", "folders.zip", "-d", "out"], ALL),
    ("-j drops folders", ["-qj", "folders.zip", "-d", "out"], ALL),
    ("-n keeps", ["-qn", "dup.zip", "-d", "out"], ALL, [("readme.txt", b"mine\n", None)]),
    ("-o replaces", ["-qo", "dup.zip", "-d", "out"], ALL, [("readme.txt", b"mine\n", None)]),
    ("no terminal, no -o: None", ["-q", "dup.zip", "-d", "out"], ALL, [("readme.txt", b"mine\n", None)]),
    ("-f freshens", ["-qfo", "dup.zip", "-d", "out"], ALL,
     [("readme.txt", b"old\n", (1990, 1, 1, 0, 0, 0)), ("new.txt", b"newer file\n", (2030, 1, 1, 0, 0, 0))]),
    ("-u updates", ["-quo", "dup.zip", "-d", "out"], ALL,
     [("readme.txt", b"old\n", (1990, 1, 1, 0, 0, 0)), ("new.txt", b"newer file\n", (2030, 1, 1, 0, 0, 0))]),
    ("-L lowers DOS names", ["-qL", "dosnames.zip", "-d", "out"], ALL),
    ("-a converts text", ["-qa", "dup.zip", "dos.txt", "-d", "out"], ALL),
    ("extraction lines", ["-o", "lines.zip", "-d", "out"], ("stdout", "code", "files")),
    ("extraction lines with -a", ["-oa", "lines.zip", "-d", "out"], ("stdout", "code")),
    ("-c lines", ["-c", "lines.zip", "s.txt", "d/a.txt"], ("stdout", "code")),
    ("-p", ["-p", "dup.zip", "dos.txt", "readme.txt"], ("stdout", "code")),
    ("-p -a", ["-pa", "dup.zip", "dos.txt"], ("stdout", "code")),
    ("-c", ["-c", "dup.zip", "readme.txt"], ("values", "code")),
    ("-l", ["-l", "dup.zip"], ("stdout", "code")),
    ("-l with a spec", ["-l", "dup.zip", "a/*"], ("stdout", "code")),
    ("-v", ["-v", "dup.zip"], ("stdout", "code")),
    ("-z", ["-z", "dup.zip"], ("stdout", "code")),
    ("-Z", ["-Z", "dup.zip"], ("stdout", "code")),
    ("-Z -1", ["-Z", "-1", "dup.zip"], ("stdout", "code")),
    ("-Z2 -t", ["-Z2t", "dup.zip"], ("stdout", "code")),
    ("-Zs", ["-Zs", "dosnames.zip"], ("stdout", "code")),
    ("-Zm", ["-Zm", "dup.zip"], ("stdout", "code")),
    ("-Zl", ["-Zl", "dup.zip"], ("stdout", "code")),
    ("-Zh", ["-Zh", "dup.zip"], ("stdout", "code")),
    ("-Z -h -t", ["-Z", "-h", "-t", "dup.zip"], ("stdout", "code")),
    ("-Z -v", ["-Z", "-v", "dup.zip"], ("stdout", "code")),
    ("-Zv of DOS entries", ["-Zv", "dosnames.zip"], ("stdout", "code")),
    ("-Zv of a link and folders", ["-Zv", "lines.zip"], ("stdout", "code")),
    ("-Zv of an empty archive", ["-Zv", "empty.zip"], ("stdout", "code")),
    ("-Z alone", ["-Z"], ("code",)),
    ("-Zt", ["-Zt", "dup.zip"], ("stdout", "code")),
    ("-t", ["-t", "dup.zip"], ("values", "code")),
    ("-qt keeps the verdict", ["-qt", "dup.zip"], ("stdout", "code")),
    ("exit 2: bad CRC", ["-qt", "badcrc.zip"], ("code",)),
    ("exit 2: bad CRC on extraction", ["-qo", "badcrc.zip", "-d", "out"], ALL),
    ("exit 1: an empty archive", ["-t", "empty.zip"], ("stdout", "code")),
    ("-l of an empty archive", ["-l", "empty.zip"], ("stdout", "code")),
    ("-Z of an empty archive", ["-Z", "empty.zip"], ("stdout", "code")),
    ("exit 3: more entries declared", ["-qt", "count_more.zip"], ("code",)),
    ("exit 3: fewer entries declared", ["-qql", "count_less.zip"], ("code",)),
    ("exit 3: a central header without its signature", ["-qt", "central_sig.zip"], ("code",)),
    ("exit 3: directory size past the end", ["-qql", "dir_size.zip"], ("code",)),
    ("exit 3: a name running into the next header", ["-qt", "first_name_long.zip"], ("code",)),
    ("exit 51: the last name past the end", ["-qt", "last_name_past_end.zip"], ("code",)),
    ("exit 51: an extra field past the end", ["-qql", "first_extra_past_end.zip"], ("code",)),
    # (unzip also writes the cut entry, under a name holding the end record's bytes.)
    ("exit 51: extraction of a cut directory", ["-qo", "last_name_past_end.zip", "-d", "out"], ("code",)),
    ("exit 9: missing archive", ["-q", "missing.zip"], ("code",)),
    ("exit 9: not an archive", ["-q", "noise.bin"], ("code",)),
    ("exit 10: bad option", ["-Y", "dup.zip"], ("code",)),
    ("exit 10: -d without a folder", ["dup.zip", "-d"], ("code",)),
    ("exit 11: no match", ["-l", "dup.zip", "none"], ("code",)),
    ("exit 81: unknown method", ["-q", "unknown_method.zip", "-d", "out"], ALL),
]
if os.path.exists(os.path.join(SCRATCH, "archives", "crypt.zip")) or shutil.which("zip"):
    CASES += [
        ("exit 82: wrong password", ["-q", "-P", "nope", "crypt.zip", "-d", "out"], ALL),
        ("exit 1: some entries need another password", ["-q", "-P", "nope", "halfcrypt.zip", "-d", "out"], ALL),
        ("-P password", ["-q", "-Psecret", "crypt.zip", "-d", "out"], ALL),
    ]

# name, arguments, answers, setup
PROMPTS = [
    ("prompt: y", ["dup.zip", "readme.txt", "-d", "out"], [b"y\n"]),
    ("prompt: n", ["dup.zip", "readme.txt", "-d", "out"], [b"n\n"]),
    ("prompt: A", ["dup.zip", "*.txt", "-d", "out"], [b"A\n"]),
    ("prompt: N", ["dup.zip", "*.txt", "-d", "out"], [b"N\n"]),
    ("prompt: rename", ["dup.zip", "readme.txt", "-d", "out"], [b"r\n", b"renamed.txt\n"]),
    ("prompt: invalid, then y", ["dup.zip", "readme.txt", "-d", "out"], [b"q\n", b"y\n"]),
    ("prompt: Ctrl-C", ["dup.zip", "readme.txt", "-d", "out"], [b"\x03"]),
]
PROMPT_SETUP = [("readme.txt", b"mine\n", None), ("a/readme.txt", b"mine too\n", None)]


def main():
    global ARCHIVES
    shutil.rmtree(SCRATCH, ignore_errors=True)
    ARCHIVES = os.path.join(SCRATCH, "archives")
    os.makedirs(ARCHIVES)
    make_archives(ARCHIVES)
    fails = 0

    def compare(name, what, got):
        nonlocal fails
        (uc, uout, utree), (nc, nout, ntree) = got
        problems = []
        if "code" in what and uc != nc:
            problems.append(f"exit {nc}, unzip {uc}")
        if "files" in what and utree != ntree:
            problems.append(f"files differ: unzip {sorted(utree)} nqunzip {sorted(ntree)}")
            for k in sorted(set(utree) | set(ntree)):
                if utree.get(k) != ntree.get(k):
                    problems.append(f"  {k}: unzip {utree.get(k)!r:.60} nqunzip {ntree.get(k)!r:.60}")
        if "stdout" in what and uout != nout:
            problems.append("output differs:\n--- unzip\n" + uout.decode("latin-1") + "--- nqunzip\n" +
                            nout.decode("latin-1"))
        if "values" in what and listed_values(uout) != listed_values(nout):
            problems.append(f"listed values differ: unzip {listed_values(uout)} nqunzip {listed_values(nout)}")
        if problems:
            fails += 1
            print(f"FAIL: {name}")
            for p in problems:
                print("  " + p)
        else:
            print(f"ok: {name}")

    for case in CASES:
        name, args, what = case[0], case[1], case[2]
        setup = case[3] if len(case) > 3 else []
        got = []
        for tool in (UNZIP, NQ):
            d = os.path.join(SCRATCH, "case")
            prepare(d, setup)
            code, out = run_plain(tool, args, d)
            got.append((code, out, tree(os.path.join(d, "out"))))
        compare(name, what, got)

    for name, args, answers in PROMPTS:
        got = []
        for tool in (UNZIP, NQ):
            d = os.path.join(SCRATCH, "case")
            prepare(d, PROMPT_SETUP)
            code, out = run_pty(tool, args, d, answers)
            asked = out.count(b"replace out/readme.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ")
            got.append((code, asked, tree(os.path.join(d, "out"))))
        (uc, ua, ut), (nc, na, nt) = got
        compare(name, ALL, [(uc, b"", ut), (nc, b"", nt)])
        if ua != na:
            fails += 1
            print(f"FAIL: {name}: the question was asked {na} times, unzip {ua}")

    # A CRC failure names the computed and the stored value, the same as unzip's.
    d = os.path.join(SCRATCH, "case")
    prepare(d, [])
    import re
    theirs = subprocess.run([UNZIP, "-t", "badcrc.zip"], cwd=d, capture_output=True).stdout
    ours = subprocess.run([NQ, "-t", "badcrc.zip"], cwd=d, capture_output=True).stderr
    pattern = rb"bad CRC [0-9a-f]{8}  \(should be [0-9a-f]{8}\)"
    if re.findall(pattern, theirs) and re.findall(pattern, theirs) == re.findall(pattern, ours):
        print("ok: bad CRC values")
    else:
        fails += 1
        print(f"FAIL: bad CRC values: unzip {re.findall(pattern, theirs)} nqunzip {re.findall(pattern, ours)}")

    # Exit 50: a disk that fills up (a small memory file system, where the system lets us mount one).
    small = os.path.join(SCRATCH, "small")
    os.makedirs(small)
    full_zip = os.path.join(SCRATCH, "fills.zip")
    with zipfile.ZipFile(full_zip, "w") as z:
        z.writestr("fills.bin", os.urandom(200000))
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                                            capture_output=True).returncode == 0:
        try:
            codes = []
            for tool in (UNZIP, NQ):
                for n in os.listdir(small):
                    os.remove(os.path.join(small, n))
                codes.append(subprocess.run([tool, "-qo", full_zip, "-d", small], stdin=subprocess.DEVNULL,
                                            capture_output=True).returncode)
            if codes[0] != codes[1] or codes[1] != 50:
                fails += 1
                print(f"FAIL: disk full: exit {codes[1]}, unzip {codes[0]}")
            else:
                print("ok: disk full: exit 50")
        finally:
            subprocess.run(["umount", small])
    else:
        print("disk full: no small file system could be mounted: skipped")

    # -X: the owner the archive records (only root may give files away).
    if os.geteuid() == 0 and shutil.which("zip"):
        d = os.path.join(SCRATCH, "owner")
        os.makedirs(os.path.join(d, "src"))
        p = os.path.join(d, "src", "owned.txt")
        open(p, "w").write("owned\n")
        os.chown(p, 1234, 2345)
        subprocess.run(["zip", "-q", os.path.join(d, "owned.zip"), "owned.txt"], cwd=os.path.join(d, "src"), check=True)
        for option in ("-qX", "-q"):
            owners = []
            for tool in (UNZIP, NQ):
                out = os.path.join(d, "out-" + os.path.basename(tool) + option)
                subprocess.run([tool, option, os.path.join(d, "owned.zip"), "-d", out], check=True)
                st = os.lstat(os.path.join(out, "owned.txt"))
                owners.append((st.st_uid, st.st_gid))
            if owners[0] != owners[1]:
                fails += 1
                print(f"FAIL: {option}: owner {owners[1]}, unzip {owners[0]}")
            else:
                print(f"ok: {option}: owner {owners[1]}")

    # Ctrl-C while an entry is written: exit 80, and nqunzip leaves no partial file.
    d = os.path.join(SCRATCH, "interrupt")
    os.makedirs(d)
    big = os.path.join(d, "big.zip")
    with zipfile.ZipFile(big, "w", compression=zipfile.ZIP_STORED) as z:
        z.writestr("huge.bin", os.urandom(1 << 20) * 400)
    for tool in (UNZIP, NQ):
        out = os.path.join(d, "out-" + os.path.basename(tool))
        p = subprocess.Popen([tool, "-q", "-o", big, "-d", out], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(os.path.join(out, "huge.bin")):
                break
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        code = p.wait(timeout=60)
        if code not in (80, 0):
            fails += 1
            print(f"FAIL: Ctrl-C: {os.path.basename(tool)} exit {code}")
        elif tool == NQ and code == 80 and os.path.exists(os.path.join(out, "huge.bin")):
            fails += 1
            print("FAIL: Ctrl-C: nqunzip left the partial file")
        else:
            print(f"ok: Ctrl-C: {os.path.basename(tool)} exit {code}")

    # Ctrl-C during a listing that waits on a full pipe: exit 80 for both.
    many = os.path.join(d, "many.zip")
    with zipfile.ZipFile(many, "w") as z:
        for i in range(20000):
            z.writestr("dir/file%05d.txt" % i, b"x")
    for args in (["-l"], ["-v"], ["-Z", "-l"], ["-Z", "-v"]):
        codes = []
        for tool in (UNZIP, NQ):
            p = subprocess.Popen([tool] + args + [many], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # the pipe is full by now: the listing waits
            p.send_signal(signal.SIGINT)
            p.stdout.read()
            codes.append(p.wait(timeout=60))
        if codes[0] != codes[1]:
            fails += 1
            print(f"FAIL: Ctrl-C during {' '.join(args)}: exit {codes[1]}, unzip {codes[0]}")
        else:
            print(f"ok: Ctrl-C during {' '.join(args)}: exit {codes[1]}")

    print(f"{fails} failure(s)")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
