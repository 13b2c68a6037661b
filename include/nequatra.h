/* nequatra.h: the C API of the Nequatra ZIP reader (C99).
 *
 *   nq_archive* zip;
 *   nq_error err;
 *   if (nq_open_path("data.zip", &zip, &err) != NQ_OK) { fprintf(stderr, "%s\n", err.message); ... }
 *   void* data; size_t size;
 *   if (nq_read(zip, "docs/readme.txt", &data, &size) == NQ_OK) { ...; nq_free(data); }
 *   nq_close(zip);
 *
 * Strings are UTF-8 and entry names use "/" separators. Every function returns an nq_status;
 * after a failure on an archive, nq_error_message() and nq_error_code() describe it (the code
 * is the engine's message number). Handles are opaque. One archive handle is used by one
 * thread at a time (an open entry stream counts as a use until it is closed); separate handles
 * may be used on separate threads. Callbacks receive the user pointer given with them.
 */
#ifndef NEQUATRA_H
#define NEQUATRA_H

#include <stddef.h>
#include <stdint.h>

#include "nq/export.h"
#include "nq/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nq_status {
  NQ_OK = 0,
  NQ_ERR_OPEN = 1,             /* the archive is missing or cannot be opened */
  NQ_ERR_NOT_AN_ARCHIVE = 2,   /* not a ZIP archive */
  NQ_ERR_NO_SUCH_ENTRY = 3,    /* no entry of that name */
  NQ_ERR_WRONG_PASSWORD = 4,   /* no password fits (or none was given) */
  NQ_ERR_DAMAGED = 5,          /* damaged data or records */
  NQ_ERR_UNSUPPORTED = 6,      /* a method or feature the engine does not read */
  NQ_ERR_WRITE = 7,            /* a file could not be written, or a name is refused as unsafe */
  NQ_ERR_CANCELLED = 8,        /* a callback asked to stop */
  NQ_ERR_ARGUMENT = 9,         /* a null handle or pointer, an index out of range */
  NQ_ERR_FAILED = 10,          /* anything else */
  NQ_ERR_NO_MEMORY = 11
} nq_status;

typedef enum nq_encryption {
  NQ_ENCRYPTION_NONE = 0,
  NQ_ENCRYPTION_ZIPCRYPTO = 1,
  NQ_ENCRYPTION_AES128 = 2,
  NQ_ENCRYPTION_AES192 = 3,
  NQ_ENCRYPTION_AES256 = 4
} nq_encryption;

typedef struct nq_archive nq_archive;
typedef struct nq_stream nq_stream;

/* Filled by the open functions when they fail (the pointer may be NULL). */
typedef struct nq_error {
  int status;        /* an nq_status */
  int code;          /* the engine's message number, 0 when none */
  char message[512]; /* UTF-8, NUL-terminated */
} nq_error;

/* One entry. The strings belong to the archive and stay valid until the next call of
 * nq_entry_at or nq_find_entry on the same handle, or nq_close. */
typedef struct nq_entry_info {
  size_t index;
  const char* name;            /* UTF-8, "/" separators; folders end with "/" */
  uint64_t size;               /* uncompressed */
  uint64_t packed_size;
  uint32_t crc32;
  uint16_t method_id;
  const char* method;          /* "store", "deflate", "deflate64", "bzip2", ... */
  int64_t mtime;               /* seconds since 1970-01-01 (the stored time, read as UTC) */
  uint32_t mode;               /* POSIX mode bits when the writer kept them, else 0 */
  uint32_t external_attributes;
  int is_folder;
  int is_symlink;
  int encryption;              /* an nq_encryption */
  const char* comment;
} nq_entry_info;

/* A caller's reader: copies up to size bytes at offset into buffer; returns the count (less
 * only at the end of the archive), or a negative number on failure. */
typedef int64_t (*nq_read_at_fn)(void* user, uint64_t offset, void* buffer, size_t size);
/* Receives an entry's data block by block; non-zero continues, 0 stops (NQ_ERR_WRITE). */
typedef int (*nq_sink_fn)(void* user, const void* data, size_t size);
/* Progress in percent; return non-zero to go on, 0 to cancel. */
typedef int (*nq_progress_fn)(void* user, const char* entry, int entry_percent, int total_percent);
/* Asked for a password when none of the list fits: copy a NUL-terminated one into buffer
 * (at most size bytes with the NUL) and return non-zero, or return 0 to give up. */
typedef int (*nq_password_fn)(void* user, const char* entry, char* buffer, size_t size);

NQ_API const char* nq_version(void);
/* The English text of a status. */
NQ_API const char* nq_status_text(int status);

NQ_API int nq_open_path(const char* path, nq_archive** archive, nq_error* error);
/* The bytes are read in place (never copied): they must stay valid until nq_close. */
NQ_API int nq_open_memory(const void* data, size_t size, nq_archive** archive, nq_error* error);
NQ_API int nq_open_reader(uint64_t size, nq_read_at_fn read_at, void* user, nq_archive** archive,
                          nq_error* error);
NQ_API void nq_close(nq_archive* archive);

/* The last failure on this handle. */
NQ_API const char* nq_error_message(const nq_archive* archive);
NQ_API int nq_error_code(const nq_archive* archive);

NQ_API size_t nq_entry_count(const nq_archive* archive);
NQ_API int nq_entry_at(nq_archive* archive, size_t index, nq_entry_info* info);
/* Exact lookup: case-sensitive unless ignore_case is non-zero. */
NQ_API int nq_find_entry(nq_archive* archive, const char* name, int ignore_case, nq_entry_info* info);
/* The archive's comment (valid until nq_close). */
NQ_API const char* nq_archive_comment(const nq_archive* archive);

/* The whole entry in memory, released with nq_free. */
NQ_API int nq_read(nq_archive* archive, const char* name, void** data, size_t* size);
NQ_API int nq_read_index(nq_archive* archive, size_t index, void** data, size_t* size);
NQ_API void nq_free(void* data);
NQ_API int nq_read_to(nq_archive* archive, const char* name, nq_sink_fn sink, void* user);

/* A pull stream over an entry. nq_stream_read gives the count read (0 at the end) in *got. */
NQ_API int nq_stream_open(nq_archive* archive, const char* name, nq_stream** stream);
NQ_API int nq_stream_read(nq_stream* stream, void* buffer, size_t size, size_t* got);
NQ_API const char* nq_stream_error_message(const nq_stream* stream);
NQ_API void nq_stream_close(nq_stream* stream);

/* Extraction below folder with every safety rule of nqunzip. overwrite: non-zero replaces
 * existing files. nq_extract_all gives the number of files written in *written (may be NULL). */
NQ_API int nq_extract(nq_archive* archive, const char* name, const char* folder, int overwrite);
NQ_API int nq_extract_all(nq_archive* archive, const char* folder, int overwrite, size_t* written);

NQ_API int nq_set_passwords(nq_archive* archive, const char* const* passwords, size_t count);
NQ_API int nq_set_password_callback(nq_archive* archive, nq_password_fn callback, void* user);
NQ_API int nq_set_progress_callback(nq_archive* archive, nq_progress_fn callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
