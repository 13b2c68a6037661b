"""nequatra against zipfile: the same answers on archives both read, and the archives only
nequatra reads (fixtures from other programs, AES made with 7zz)."""
import csv
import hashlib
import io
import os
import shutil
import subprocess
import zipfile

import pytest

import nequatra

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.environ.get("NQ_FIXTURES_DIR", os.path.join(HERE, "..", "..", "..", "shared", "fixtures"))
ZIP_FIXTURES = os.path.join(FIXTURES, "zip")


def make_zip(path, compression):
    with zipfile.ZipFile(path, "w", compression) as zf:
        zf.comment = b"archive comment"
        zf.writestr("readme.txt", b"top level readme\n" * 50)
        zf.writestr("a/", b"")
        zf.writestr("a/readme.txt", b"nested readme\n")
        zf.writestr("a/b/data.bin", bytes(range(256)) * 400)
        zf.writestr("empty.txt", b"")
        info = zipfile.ZipInfo("unicode/\u00e9t\u00e9 \u65e5\u672c.txt", date_time=(2024, 2, 29, 13, 45, 58))
        info.comment = b"an entry comment"
        zf.writestr(info, "caf\u00e9".encode())
    return path


COMPRESSIONS = [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA]


@pytest.fixture(params=COMPRESSIONS, ids=["stored", "deflated", "bzip2", "lzma"])
def both(request, tmp_path):
    path = make_zip(str(tmp_path / "t.zip"), request.param)
    with zipfile.ZipFile(path) as ref, nequatra.open(path) as nq:
        yield ref, nq, path


def test_listing_matches_zipfile(both):
    ref, nq, _ = both
    assert nq.namelist() == ref.namelist()
    for mine, theirs in zip(nq.infolist(), ref.infolist()):
        assert mine.filename == theirs.filename
        assert mine.file_size == theirs.file_size
        assert mine.compress_size == theirs.compress_size
        assert mine.CRC == theirs.CRC
        assert mine.compress_type == theirs.compress_type
        assert mine.date_time == theirs.date_time
        assert mine.is_dir() == theirs.is_dir()
        assert mine.comment == theirs.comment
    assert nq.comment == ref.comment


def test_reading_matches_zipfile(both):
    ref, nq, _ = both
    for name in ref.namelist():
        assert nq.read(name) == ref.read(name)
        with nq.open(name) as mine, ref.open(name) as theirs:
            assert mine.read(1000) == theirs.read(1000)
            assert mine.read() == theirs.read()


def test_extractall_matches_zipfile(both, tmp_path):
    ref, nq, _ = both
    ref.extractall(tmp_path / "ref")
    nq.extractall(tmp_path / "nq")
    for root, _dirs, files in os.walk(tmp_path / "ref"):
        for f in files:
            theirs = os.path.join(root, f)
            mine = os.path.join(tmp_path / "nq", os.path.relpath(theirs, tmp_path / "ref"))
            with open(theirs, "rb") as a, open(mine, "rb") as b:
                assert a.read() == b.read()


def test_bytes_and_file_objects_read_like_paths(both):
    ref, _, path = both
    with open(path, "rb") as f:
        data = f.read()
    for source in (data, bytearray(data), io.BytesIO(data)):
        with nequatra.open(source) as nq:
            assert nq.namelist() == ref.namelist()
            assert nq.read("a/b/data.bin") == ref.read("a/b/data.bin")


def test_failures_raise_what_zipfile_raises(tmp_path):
    path = make_zip(str(tmp_path / "t.zip"), zipfile.ZIP_DEFLATED)
    with nequatra.open(path) as nq:
        with pytest.raises(KeyError):
            nq.read("no/such/entry")
        with pytest.raises(KeyError):
            nq.read("README.TXT")  # lookups are exact
    not_zip = tmp_path / "n.zip"
    not_zip.write_bytes(b"this is not an archive" * 10)
    with pytest.raises(zipfile.BadZipFile):
        nequatra.open(str(not_zip))
    with pytest.raises(OSError):
        nequatra.open(str(tmp_path / "missing.zip"))
    # A damaged entry: flip a byte of its compressed data.
    data = bytearray((tmp_path / "t.zip").read_bytes())
    offset = data.find(b"a/b/data.bin") + len("a/b/data.bin") + 40
    data[offset] ^= 0xFF
    with nequatra.open(bytes(data)) as nq:
        with pytest.raises(zipfile.BadZipFile):
            nq.read("a/b/data.bin")


def test_progress_can_cancel(tmp_path):
    path = make_zip(str(tmp_path / "t.zip"), zipfile.ZIP_STORED)
    with nequatra.open(path) as nq:
        seen = []
        nq.set_progress(lambda entry, f, t: seen.append(entry) or True)
        nq.read("a/b/data.bin")
        assert "a/b/data.bin" in seen
        nq.set_progress(lambda entry, f, t: False)
        with pytest.raises(nequatra.Error):
            nq.read("a/b/data.bin")


def manifest():
    path = os.path.join(ZIP_FIXTURES, "MANIFEST.tsv")
    if not os.path.exists(path):
        return {}
    rows = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            rows.setdefault(row["archive"], []).append(row)
    return rows


# Archives whose methods zipfile does not read: Deflate64, implode, shrink, reduce.
ONLY_NEQUATRA = ["7z_deflate64.zip", "HWIMPODE.ZIP", "PKZ110ES.ZIP", "Zip.reduce1.zip", "Zip.reduce3.zip"]


@pytest.mark.parametrize("archive", ONLY_NEQUATRA)
def test_reads_what_zipfile_cannot(archive):
    rows = manifest().get(archive)
    if not rows:
        pytest.skip("fixture archives are not here")
    path = os.path.join(ZIP_FIXTURES, archive)
    with zipfile.ZipFile(path) as ref:
        with pytest.raises(NotImplementedError):
            for name in ref.namelist():
                ref.read(name)
    assert_matches_manifest(path, rows)


def assert_matches_manifest(path, rows):
    checked = 0
    with nequatra.open(path) as nq:
        infos = nq.infolist()
        assert len(infos) == len(rows)
        for row in rows:
            info = infos[int(row["index"])]
            if row["sha256"] == "-" or info.is_dir():
                continue
            assert hashlib.sha256(nq.read(info)).hexdigest() == row["sha256"]
            checked += 1
    assert checked > 0


def test_reads_split_archives():
    rows = manifest().get("infozip_split.zip")
    if not rows:
        pytest.skip("fixture archives are not here")
    assert_matches_manifest(os.path.join(ZIP_FIXTURES, "infozip_split.zip"), rows)


@pytest.mark.skipif(shutil.which("7zz") is None, reason="7zz is not installed")
@pytest.mark.parametrize("method", ["Deflate", "Deflate64", "BZip2"])
def test_reads_aes_archives_made_by_7zz(tmp_path, method):
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    (src / "d" / "x.txt").write_bytes(b"secret text\n" * 1000)
    (src / "y.bin").write_bytes(os.urandom(5000))
    archive = str(tmp_path / "aes.zip")
    subprocess.run(["7zz", "a", "-tzip", "-mem=AES256", "-m0=" + method, "-ppw", archive, "d", "y.bin"],
                   cwd=src, check=True, stdout=subprocess.DEVNULL)
    with nequatra.open(archive) as nq:
        info = nq.getinfo("d/x.txt")
        assert info.encryption == "aes256"
        with pytest.raises(RuntimeError):
            nq.read("d/x.txt")
        with pytest.raises(RuntimeError):
            nq.read("d/x.txt", pwd=b"wrong")
        assert nq.read("d/x.txt", pwd=b"pw") == (src / "d" / "x.txt").read_bytes()
        nq.setpassword(b"pw")
        assert nq.read("y.bin") == (src / "y.bin").read_bytes()
        nq.extractall(tmp_path / "out")
    assert (tmp_path / "out" / "y.bin").read_bytes() == (src / "y.bin").read_bytes()


def test_library_version_matches_the_package():
    assert nequatra.library_version().split(".")[0] == "1"
