/*
 * Drives the C interface end to end: opening an archive from memory, from a path and through a
 * read callback, finding entries with exact or case-blind names, reading whole entries and
 * streaming them in chunks, error records and messages, the password callback and extraction. Each
 * test opens an nq_archive handle, works through it and releases it with nq_close. Buffers
 * returned by nq_read go back through nq_free, and a stream is closed before its archive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_fixture.h"
#include "nequatra.h"

namespace nq::api::testing {
namespace {

// CApi only reuses ScratchFolder, whose root_ folder the tests below write into.
class CApi : public ScratchFolder {};

TEST_F(CApi, OpensReadsAndFindsExactly) {
  // The two names differ only by folder, so a lookup must match the full path; in build order
  // "readme.txt" gets index 0 and "a/readme.txt" index 1.
  const auto bytes = ZipBuilder().File("readme.txt", "top").File("a/readme.txt", "nested").Build();
  nq_archive* zip = nullptr;
  nq_error error;
  ASSERT_EQ(nq_open_memory(bytes.data(), bytes.size(), &zip, &error), NQ_OK);
  EXPECT_EQ(error.status, NQ_OK);
  EXPECT_EQ(nq_entry_count(zip), 2u);

  nq_entry_info info;
  // A third argument of 0 makes the match case-exact, so the uppercase query below fails with 0
  // and succeeds with 1.
  ASSERT_EQ(nq_find_entry(zip, "a/readme.txt", 0, &info), NQ_OK);
  EXPECT_EQ(info.index, 1u);
  EXPECT_STREQ(info.method, "store");
  // 6 is the length of "nested", stored uncompressed as the "store" method shows.
  EXPECT_EQ(info.size, 6u);
  EXPECT_EQ(nq_find_entry(zip, "A/README.TXT", 0, &info), NQ_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(nq_find_entry(zip, "A/README.TXT", 1, &info), NQ_OK);

  void* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(nq_read(zip, "readme.txt", &data, &size), NQ_OK);
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "top");
  // nq_read hands the caller a buffer that must be released with nq_free.
  nq_free(data);

  EXPECT_EQ(nq_read(zip, "nothing", &data, &size), NQ_ERR_NO_SUCH_ENTRY);
  // After a failed lookup, the archive's last error message names the entry that was asked for.
  EXPECT_NE(std::strstr(nq_error_message(zip), "nothing"), nullptr);
  // A null name is an argument error, not a missing entry.
  EXPECT_EQ(nq_read(zip, nullptr, &data, &size), NQ_ERR_ARGUMENT);

  nq_stream* stream = nullptr;
  ASSERT_EQ(nq_stream_open(zip, "a/readme.txt", &stream), NQ_OK);
  // A 4-byte buffer forces several reads: "nested" comes back as 4 bytes, then 2, then a read that
  // reports 0.
  char buffer[4];
  std::string streamed;
  // The loop stops on the first status other than NQ_OK or on a read that returns no bytes.
  size_t got = 0;
  while (nq_stream_read(stream, buffer, sizeof buffer, &got) == NQ_OK && got > 0) streamed.append(buffer, got);
  nq_stream_close(stream);
  EXPECT_EQ(streamed, "nested");
  nq_close(zip);
}

TEST_F(CApi, OpenFailuresFillTheErrorRecord) {
  const std::vector<std::uint8_t> junk(64, 'x');
  // zip starts non-null so the check below shows that a failed open writes nullptr into it.
  nq_archive* zip = reinterpret_cast<nq_archive*>(1);
  nq_error error;
  EXPECT_EQ(nq_open_memory(junk.data(), junk.size(), &zip, &error), NQ_ERR_NOT_AN_ARCHIVE);
  EXPECT_EQ(zip, nullptr);
  // Besides the status, the error record carries a numeric code and a message.
  EXPECT_EQ(error.code, 27001);
  EXPECT_STREQ(error.message, "Not a ZIP archive");
  // The error record pointer may be null; the status is still returned.
  EXPECT_EQ(nq_open_path((root_ / "none.zip").string().c_str(), &zip, nullptr), NQ_ERR_OPEN);
  EXPECT_STREQ(nq_status_text(NQ_ERR_WRONG_PASSWORD), "wrong password");
  EXPECT_STREQ(nq_version(), NQ_VERSION_STRING);
}

struct Sink {
  std::string data;
  // Take appends each chunk to the Sink passed as user and returns 1 every time.
  static int Take(void* user, const void* bytes, size_t n) {
    static_cast<Sink*>(user)->data.append(static_cast<const char*>(bytes), n);
    return 1;
  }
};

TEST_F(CApi, ReaderCallbacksPasswordsAndExtraction) {
  ZipEntrySpec locked;
  locked.name = "locked.txt";
  locked.data = "secret";
  locked.password = "pw";
  const auto bytes = ZipBuilder().Add(locked).File("d/b.txt", "beta").Build();
  // readAt serves reads from the byte vector: at or past its end it returns 0, otherwise it copies
  // min(size, remaining) bytes, e.g. offset 96 of 100 bytes with size 10 copies 4.
  auto readAt = [](void* user, uint64_t offset, void* buffer, size_t size) -> int64_t {
    const auto* v = static_cast<const std::vector<std::uint8_t>*>(user);
    if (offset >= v->size()) return 0;
    const size_t n = std::min<size_t>(size, v->size() - offset);
    std::memcpy(buffer, v->data() + offset, n);
    return static_cast<int64_t>(n);
  };
  nq_archive* zip = nullptr;
  // The const_cast only fits the void* user slot; readAt never writes through it.
  ASSERT_EQ(nq_open_reader(bytes.size(), readAt, const_cast<std::vector<std::uint8_t>*>(&bytes), &zip, nullptr), NQ_OK);

  Sink sink;
  // No password callback is set yet, so the locked entry fails with a wrong-password status.
  EXPECT_EQ(nq_read_to(zip, "locked.txt", &Sink::Take, &sink), NQ_ERR_WRONG_PASSWORD);
  // ask records the entry it was asked about and writes "pw" into the buffer, with snprintf
  // keeping the result within size.
  auto ask = [](void* user, const char* entry, char* buffer, size_t size) -> int {
    static_cast<std::string*>(user)->assign(entry);
    std::snprintf(buffer, size, "pw");
    return 1;
  };
  std::string askedFor;
  ASSERT_EQ(nq_set_password_callback(zip, ask, &askedFor), NQ_OK);
  EXPECT_EQ(nq_read_to(zip, "locked.txt", &Sink::Take, &sink), NQ_OK);
  EXPECT_EQ(sink.data, "secret");
  EXPECT_EQ(askedFor, "locked.txt");

  size_t written = 0;
  const std::string out = (root_ / "out").string();
  // written counts both entries, the locked one included, since the callback now supplies its
  // password.
  EXPECT_EQ(nq_extract_all(zip, out.c_str(), 1, &written), NQ_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Slurp(root_ / "out" / "d" / "b.txt"), "beta");
  nq_close(zip);
}

}  // namespace
}  // namespace nq::api::testing
