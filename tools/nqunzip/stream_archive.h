// An archive read from a stream ("-" for standard input, a pipe, /dev/stdin) that cannot be read
// through its local headers as it arrives (it does not start with an entry: a self-extractor's
// stub, say): its bytes are kept in a temporary file for the run, so that every entry reads as
// from a file. The file goes when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace nq::tools {

class StreamArchive {
 public:
  StreamArchive() = default;
  ~StreamArchive();
  StreamArchive(const StreamArchive&) = delete;
  StreamArchive& operator=(const StreamArchive&) = delete;

  // Whether the archive as typed is a stream rather than a file that can be read anywhere.
  static bool IsStream(const std::string& typed);
  // Copies the stream into a temporary file, after the bytes already read from it (head);
  // false (with the reason) when it cannot.
  bool Spool(std::FILE* in, std::span<const std::uint8_t> head, std::string& error);
  const std::string& Path() const { return path_; }  // native; empty until spooled

 private:
  std::string path_;
};

}  // namespace nq::tools
