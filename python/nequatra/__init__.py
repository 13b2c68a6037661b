"""Reading ZIP archives with the Nequatra engine, shaped like the standard zipfile module.

    import nequatra
    with nequatra.open("old.zip") as zf:
        data = zf.read("readme.txt")

The engine reads every method ZIP writers use (stored, shrunk, reduced, imploded, deflated,
Deflate64, bzip2, LZMA, xz, Zstandard, PPMd), the traditional cipher and WinZip AES. One
archive object is used by one thread at a time; separate objects may be used on separate
threads.
"""
import ctypes
import io
import os
import zipfile as _zipfile

__all__ = ["open", "NqZipFile", "ZipInfo", "Error", "BadZipFile", "NoSuchEntry",
           "WrongPassword", "Unsupported", "library_version"]

# ---- the shared library ---------------------------------------------------------------------


def _load():
    candidates = []
    given = os.environ.get("NEQUATRA_LIBRARY")
    if given:
        candidates.append(given)
    here = os.path.dirname(os.path.abspath(__file__))
    candidates += [os.path.join(here, name) for name in sorted(os.listdir(here))
                   if name.startswith("libnequatra")]
    candidates += ["libnequatra.so.1", "libnequatra.so"]
    errors = []
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("libnequatra not found (set NEQUATRA_LIBRARY): " + "; ".join(errors))


_lib = _load()

_c_size_p = ctypes.POINTER(ctypes.c_size_t)


class _Error(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("code", ctypes.c_int), ("message", ctypes.c_char * 512)]


class _EntryInfo(ctypes.Structure):
    _fields_ = [
        ("index", ctypes.c_size_t),
        ("name", ctypes.c_char_p),
        ("size", ctypes.c_uint64),
        ("packed_size", ctypes.c_uint64),
        ("crc32", ctypes.c_uint32),
        ("method_id", ctypes.c_uint16),
        ("method", ctypes.c_char_p),
        ("mtime", ctypes.c_int64),
        ("mode", ctypes.c_uint32),
        ("external_attributes", ctypes.c_uint32),
        ("is_folder", ctypes.c_int),
        ("is_symlink", ctypes.c_int),
        ("encryption", ctypes.c_int),
        ("comment", ctypes.c_char_p),
    ]


_READ_AT = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t)
_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int)


def _declare(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_vp = ctypes.c_void_p
_version = _declare("nq_version", ctypes.c_char_p)
_open_path = _declare("nq_open_path", ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(_vp), ctypes.POINTER(_Error))
_open_memory = _declare("nq_open_memory", ctypes.c_int, _vp, ctypes.c_size_t, ctypes.POINTER(_vp),
                        ctypes.POINTER(_Error))
_open_reader = _declare("nq_open_reader", ctypes.c_int, ctypes.c_uint64, _READ_AT, _vp, ctypes.POINTER(_vp),
                        ctypes.POINTER(_Error))
_close = _declare("nq_close", None, _vp)
_error_message = _declare("nq_error_message", ctypes.c_char_p, _vp)
_error_code = _declare("nq_error_code", ctypes.c_int, _vp)
_entry_count = _declare("nq_entry_count", ctypes.c_size_t, _vp)
_entry_at = _declare("nq_entry_at", ctypes.c_int, _vp, ctypes.c_size_t, ctypes.POINTER(_EntryInfo))
_archive_comment = _declare("nq_archive_comment", ctypes.c_char_p, _vp)
_read_index = _declare("nq_read_index", ctypes.c_int, _vp, ctypes.c_size_t, ctypes.POINTER(_vp), _c_size_p)
_free = _declare("nq_free", None, _vp)
_stream_open = _declare("nq_stream_open", ctypes.c_int, _vp, ctypes.c_char_p, ctypes.POINTER(_vp))
_stream_read = _declare("nq_stream_read", ctypes.c_int, _vp, _vp, ctypes.c_size_t, _c_size_p)
_stream_error = _declare("nq_stream_error_message", ctypes.c_char_p, _vp)
_stream_close = _declare("nq_stream_close", None, _vp)
_extract = _declare("nq_extract", ctypes.c_int, _vp, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
_extract_all = _declare("nq_extract_all", ctypes.c_int, _vp, ctypes.c_char_p, ctypes.c_int, _c_size_p)
_set_passwords = _declare("nq_set_passwords", ctypes.c_int, _vp, ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t)
_set_progress = _declare("nq_set_progress_callback", ctypes.c_int, _vp, _PROGRESS, _vp)


def library_version():
    """The version of the loaded libnequatra."""
    return _version().decode()


# ---- errors ---------------------------------------------------------------------------------

class Error(Exception):
    """A failure the engine reported: .status (the C API's), .code (the engine's message number)."""

    def __init__(self, message, status=0, code=0):
        super().__init__(message)
        self.status = status
        self.code = code


class BadZipFile(Error, _zipfile.BadZipFile):
    """Not a ZIP archive, or damaged data (CRC, bad block, impossible sizes)."""


class NoSuchEntry(Error, KeyError):
    """No entry of that name (a KeyError, as zipfile raises)."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class WrongPassword(Error, RuntimeError):
    """No password given fits (a RuntimeError, as zipfile raises)."""


class Unsupported(Error, NotImplementedError):
    """A method or feature the engine does not read."""


class OpenFailed(Error, OSError):
    """The archive cannot be opened, or a file cannot be written."""


_STATUS = {1: OpenFailed, 2: BadZipFile, 3: NoSuchEntry, 4: WrongPassword, 5: BadZipFile, 6: Unsupported,
           7: OpenFailed}
_CANCELLED = 8


def _raise(status, message, code):
    if status == 9:
        raise ValueError(message)
    if status == 11:
        raise MemoryError(message)
    raise _STATUS.get(status, Error)(message, status, code)


def _text(value):
    return value.decode("utf-8", "surrogateescape") if value is not None else ""


def _bytes_arg(value):
    if isinstance(value, str):
        return value.encode("utf-8")
    return bytes(value)


# ---- entries --------------------------------------------------------------------------------

class ZipInfo:
    """An entry's metadata, with zipfile.ZipInfo's names where they have a meaning here."""

    __slots__ = ("filename", "file_size", "compress_size", "CRC", "compress_type", "method", "date_time",
                 "mtime", "mode", "external_attr", "comment", "encryption", "index", "_folder", "_symlink")

    def __init__(self, info):
        import time
        self.index = info.index
        self.filename = _text(info.name)
        self.file_size = info.size
        self.compress_size = info.packed_size
        self.CRC = info.crc32
        self.compress_type = info.method_id
        self.method = _text(info.method)
        self.mtime = info.mtime
        t = time.gmtime(info.mtime)
        self.date_time = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
        self.mode = info.mode
        self.external_attr = info.external_attributes
        self.comment = info.comment or b""
        self.encryption = ("none", "zipcrypto", "aes128", "aes192", "aes256")[info.encryption]
        self._folder = bool(info.is_folder)
        self._symlink = bool(info.is_symlink)

    def is_dir(self):
        return self._folder

    def is_symlink(self):
        return self._symlink

    def __repr__(self):
        return "<nequatra.ZipInfo filename=%r method=%s file_size=%d>" % (self.filename, self.method, self.file_size)


class _EntryReader(io.RawIOBase):
    """An entry decoded as it is read (what NqZipFile.open returns, buffered)."""

    def __init__(self, owner, handle, info):
        super().__init__()
        self._owner = owner  # keeps the archive open while the stream lives
        self._handle = handle
        self.info = info
        self.name = info.filename

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._handle is None:
            raise ValueError("I/O operation on closed entry")
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        chunk = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t(0)
        status = _stream_read(self._handle, chunk, len(view), ctypes.byref(got))
        if status != 0:
            _raise(status, _text(_stream_error(self._handle)), 0)
        return got.value

    def close(self):
        if self._handle is not None:
            _stream_close(self._handle)
            self._handle = None
        super().close()


# ---- the archive ----------------------------------------------------------------------------

class NqZipFile:
    """An open archive: file is a path, bytes-like data, or a binary file object with seek."""

    def __init__(self, file, mode="r", pwd=None):
        if mode != "r":
            raise ValueError("nequatra reads archives only (mode 'r')")
        self._handle = None
        self._keep = None  # what the library reads from: it must live as long as the handle
        self._pwd = pwd
        self._progress = None
        self._progress_fn = None
        handle = ctypes.c_void_p()
        error = _Error()
        if isinstance(file, (str, os.PathLike)):
            self.filename = os.fspath(file)
            status = _open_path(os.fsencode(self.filename), ctypes.byref(handle), ctypes.byref(error))
        elif isinstance(file, (bytes, bytearray, memoryview)):
            self.filename = None
            data = bytes(file) if not isinstance(file, bytes) else file
            buffer = ctypes.c_char_p(data)  # points into data itself: nothing is copied
            self._keep = (data, buffer)
            status = _open_memory(ctypes.cast(buffer, ctypes.c_void_p), len(data), ctypes.byref(handle),
                                  ctypes.byref(error))
        elif hasattr(file, "read") and hasattr(file, "seek"):
            self.filename = getattr(file, "name", None)
            size = file.seek(0, io.SEEK_END)

            def read_at(_user, offset, target, count):
                try:
                    file.seek(offset)
                    data = file.read(count)
                except Exception:  # the engine sees a failed read
                    return -1
                ctypes.memmove(target, data, len(data))
                return len(data)

            callback = _READ_AT(read_at)
            self._keep = (file, callback)
            status = _open_reader(size, callback, None, ctypes.byref(handle), ctypes.byref(error))
        else:
            raise TypeError("nequatra.open takes a path, bytes or a binary file object")
        if status != 0:
            _raise(status, _text(error.message), error.code)
        self._handle = handle
        self._infos = None
        self._by_name = {}

    # -- zipfile's reading methods --

    def infolist(self):
        if self._infos is None:
            infos = []
            info = _EntryInfo()
            for i in range(_entry_count(self._check())):
                self._call(_entry_at(self._handle, i, ctypes.byref(info)))
                infos.append(ZipInfo(info))
            self._infos = infos
            # As in zipfile, a name given twice finds the last entry of that name.
            self._by_name = {i.filename: i for i in infos}
        return list(self._infos)

    def namelist(self):
        return [i.filename for i in self.infolist()]

    def getinfo(self, name):
        self.infolist()
        if name in self._by_name:
            return self._by_name[name]
        raise NoSuchEntry("There is no item named %r in the archive" % name, 3, 27002)

    @property
    def comment(self):
        return _archive_comment(self._check()) or b""

    def setpassword(self, pwd):
        self._pwd = pwd

    def read(self, name, pwd=None):
        info = self._info(name)
        self._use_password(pwd)
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        self._call(_read_index(self._handle, info.index, ctypes.byref(data), ctypes.byref(size)))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _free(data)

    def open(self, name, mode="r", pwd=None):
        if mode != "r":
            raise ValueError("entries are opened for reading only")
        info = self._info(name)
        self._use_password(pwd)
        stream = ctypes.c_void_p()
        self._call(_stream_open(self._handle, _bytes_arg(info.filename), ctypes.byref(stream)))
        return io.BufferedReader(_EntryReader(self, stream, info), buffer_size=256 * 1024)

    def extract(self, member, path=None, pwd=None):
        info = self._info(member)
        folder = os.fspath(path) if path is not None else os.getcwd()
        self._use_password(pwd)
        self._call(_extract(self._handle, _bytes_arg(info.filename), os.fsencode(folder), 1))
        return os.path.join(folder, *info.filename.rstrip("/").split("/"))

    def extractall(self, path=None, members=None, pwd=None):
        folder = os.fspath(path) if path is not None else os.getcwd()
        if members is not None:
            for member in members:
                self.extract(member, folder, pwd)
            return
        self._use_password(pwd)
        written = ctypes.c_size_t()
        self._call(_extract_all(self._handle, os.fsencode(folder), 1, ctypes.byref(written)))

    def testzip(self):
        """The first entry that fails to decode, or None (as zipfile's testzip)."""
        for info in self.infolist():
            if info.is_dir():
                continue
            try:
                with self.open(info) as f:
                    while f.read(1 << 20):
                        pass
            except BadZipFile:
                return info.filename
        return None

    def set_progress(self, callback):
        """callback(entry, entry_percent, total_percent) -> bool; False cancels."""
        self._progress = callback
        if callback is None:
            self._progress_fn = None
            self._call(_set_progress(self._check(), _PROGRESS(), None))
            return

        def relay(_user, entry, file_percent, total_percent):
            return 1 if callback(_text(entry), file_percent, total_percent) is not False else 0

        self._progress_fn = _PROGRESS(relay)
        self._call(_set_progress(self._check(), self._progress_fn, None))

    def close(self):
        if self._handle is not None:
            _close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __iter__(self):
        return iter(self.namelist())

    # -- helpers --

    def _check(self):
        if self._handle is None:
            raise ValueError("Attempt to use a closed archive")
        return self._handle

    def _call(self, status):
        if status == _CANCELLED:
            raise Error(_text(_error_message(self._handle)), status, _error_code(self._handle))
        if status != 0:
            _raise(status, _text(_error_message(self._handle)), _error_code(self._handle))

    def _info(self, name):
        self._check()
        if isinstance(name, ZipInfo):
            return name
        return self.getinfo(name)

    def _use_password(self, pwd):
        pwd = pwd if pwd is not None else self._pwd
        passwords = [] if pwd is None else [_bytes_arg(pwd)]
        array = (ctypes.c_char_p * max(1, len(passwords)))(*passwords)
        self._call(_set_passwords(self._check(), array, len(passwords)))


def open(file, mode="r", pwd=None):  # noqa: A001 - shaped like zipfile.ZipFile
    """Opens an archive: a path, bytes-like data, or a binary file object."""
    return NqZipFile(file, mode, pwd)
