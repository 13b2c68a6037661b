/* The C API: lists an archive and prints one entry.
 *   c_api ARCHIVE ENTRY */
#include <stdio.h>

#include <nequatra.h>

int main(int argc, char** argv) {
  nq_archive* zip;
  nq_error error;
  nq_entry_info info;
  void* data;
  size_t size, i;
  /* A wrong argument count exits with 2, kept apart from 1 for a failed open or read. */
  if (argc != 3) return 2;
  if (nq_open_path(argv[1], &zip, &error) != NQ_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], error.message);
    return 1;
  }
  /* Entries that nq_entry_at cannot describe are skipped without a message. */
  for (i = 0; i < nq_entry_count(zip); ++i) {
    if (nq_entry_at(zip, i, &info) == NQ_OK)
      fprintf(stderr, "%10llu  %-9s %s\n", (unsigned long long)info.size, info.method, info.name);
  }
  /* Once the archive is open, the message comes from its handle, which is closed on this path too. */
  if (nq_read(zip, argv[2], &data, &size) != NQ_OK) {
    fprintf(stderr, "%s\n", nq_error_message(zip));
    nq_close(zip);
    return 1;
  }
  fwrite(data, 1, size, stdout);
  nq_free(data);
  nq_close(zip);
  return 0;
}
