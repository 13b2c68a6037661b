// The unpacking side of the stored-data packer. The packed form carries no checksum, so every
// length, offset and count is checked against the body and the output before it is used.
#include <algorithm>
#include <cstring>

#include "storage/little_endian.h"
#include "storage/packer.h"

namespace nq::storage {
namespace {

// Output cursor that refuses to write past the end of its buffer.
class Output {
 public:
  explicit Output(std::span<std::uint8_t> out) : out_(out) {}
  std::size_t Produced() const { return at_; }

  // An empty output may have no buffer at all, so nothing is copied for a count of 0.
  bool Copy(const std::uint8_t* from, std::size_t count) {
    if (count == 0) return true;
    // Comparing against the space left rather than adding to at_ cannot overflow, and at_ never
    // exceeds out_.size().
    if (count > out_.size() - at_) return false;
    std::memcpy(out_.data() + at_, from, count);
    at_ += count;
    return true;
  }
  bool Fill(std::uint8_t value, std::size_t count) {
    if (count == 0) return true;
    if (count > out_.size() - at_) return false;
    std::memset(out_.data() + at_, value, count);
    at_ += count;
    return true;
  }

 private:
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

// Reads the count that follows a run's fill byte at body[p] (p < end), moving p past it.
// Returns the run length C + 1, or 0 when the count runs past end.
std::size_t ReadRunLength(const std::uint8_t* body, std::size_t& p, std::size_t end) {
  const std::uint8_t countByte = body[p++];
  // A nonzero count byte is the short form of C, giving runs of 2 to 256; a zero byte announces a
  // 16-bit C, giving runs of 1 to 65,536.
  if (countByte != 0) return std::size_t{countByte} + 1;
  // The 16-bit count needs two bytes before end; otherwise the record is cut off.
  if (end - p < 2) return 0;
  const std::size_t c = GetLe16(body + p);
  p += 2;
  return c + 1;
}

// Uses memchr to find the next escape byte after the mode word, copying everything before it as
// literals. Each escape starts a record of fill byte and count, and a body that ends right after
// literals is complete.
UnpackResult UnpackEscapeMode(std::span<const std::uint8_t> body, std::uint8_t escape,
                              Output& out) {
  const std::uint8_t* b = body.data();
  const std::size_t end = body.size();
  std::size_t p = 2;
  while (p < end) {
    const void* found = std::memchr(b + p, escape, end - p);
    const std::size_t literalEnd = found ? static_cast<const std::uint8_t*>(found) - b : end;
    if (!out.Copy(b + p, literalEnd - p)) return {out.Produced(), UnpackError::OutputOverflow};
    p = literalEnd;
    if (p == end) break;
    ++p;  // the escape byte
    // A fill byte and at least one count byte must follow the escape; ReadRunLength checks the two
    // extra bytes of the long form.
    if (end - p < 2) return {out.Produced(), UnpackError::BadRecord};
    const std::uint8_t fill = b[p++];
    const std::size_t run = ReadRunLength(b, p, end);
    if (run == 0) return {out.Produced(), UnpackError::BadRecord};
    if (!out.Fill(fill, run)) return {out.Produced(), UnpackError::OutputOverflow};
  }
  return {out.Produced(), UnpackError::None};
}

// Walks the position list from the body's end backwards, which yields records in forward order
// because the packer wrote the last record's position first. The literals between records are
// copied from p up to each record's fill byte.
UnpackResult UnpackListMode(std::span<const std::uint8_t> body, std::size_t listStart,
                            Output& out) {
  const std::uint8_t* b = body.data();
  // The list has to start inside the body and hold whole 16-bit entries; listStart is at least 256
  // here because smaller mode words select escape mode.
  if (listStart > body.size() || (body.size() - listStart) % 2 != 0)
    return {out.Produced(), UnpackError::BadList};
  std::size_t p = 2;
  for (std::size_t q = body.size(); q > listStart;) {
    q -= 2;
    const std::size_t countAt = GetLe16(b + q);
    // The record's fill byte sits just before its count byte, both inside the literal area and
    // not before what has already been consumed.
    if (countAt < p + 1 || countAt >= listStart) return {out.Produced(), UnpackError::BadList};
    if (!out.Copy(b + p, countAt - 1 - p)) return {out.Produced(), UnpackError::OutputOverflow};
    const std::uint8_t fill = b[countAt - 1];
    p = countAt;
    // Bounded by listStart, so a long count cannot read into the list.
    const std::size_t run = ReadRunLength(b, p, listStart);
    if (run == 0) return {out.Produced(), UnpackError::BadRecord};
    if (!out.Fill(fill, run)) return {out.Produced(), UnpackError::OutputOverflow};
  }
  // Literal bytes after the last record, up to the list, close the block.
  if (!out.Copy(b + p, listStart - p)) return {out.Produced(), UnpackError::OutputOverflow};
  return {out.Produced(), UnpackError::None};
}

}  // namespace

std::string_view UnpackErrorText(UnpackError error) {
  switch (error) {
    case UnpackError::None:
      return "no error";
    case UnpackError::TruncatedBlock:
      return "a packed block runs past the end of the data";
    case UnpackError::MissingModeWord:
      return "a packed block is too short for its mode word";
    case UnpackError::BadRecord:
      return "a run record runs past the end of its block";
    case UnpackError::BadList:
      return "a run-position list points outside its block";
    case UnpackError::OutputOverflow:
      return "the packed data unpacks to more than its size";
    case UnpackError::BlockTooLarge:
      return "a packed block unpacks to more than 65,533 bytes";
    case UnpackError::ShortOutput:
      return "the packed data unpacks to less than its size";
  }
  // Reached only for a value that matches none of the enumerators.
  return "unknown unpacking error";
}

UnpackResult UnpackBlock(std::span<const std::uint8_t> body, std::span<std::uint8_t> out) {
  // Nothing has been written yet, so produced is 0.
  if (body.size() < 2) return {0, UnpackError::MissingModeWord};
  Output cursor(out);
  const std::uint16_t mode = GetLe16(body.data());
  // A mode word below 256 is the escape byte; from 256 up it is the body offset where the position
  // list starts.
  if (mode < 256) return UnpackEscapeMode(body, static_cast<std::uint8_t>(mode), cursor);
  return UnpackListMode(body, mode, cursor);
}

UnpackResult UnpackData(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> out) {
  std::size_t produced = 0;
  std::size_t p = 0;
  while (p < blocks.size()) {
    if (blocks.size() - p < 2) return {produced, UnpackError::TruncatedBlock};
    const std::size_t bodyLength = GetLe16(blocks.data() + p);
    p += 2;
    if (blocks.size() - p < bodyLength) return {produced, UnpackError::TruncatedBlock};
    // Each block writes only into what is left of out after earlier blocks, so data that are too
    // long end with OutputOverflow instead of writing past out.
    const UnpackResult block = UnpackBlock(blocks.subspan(p, bodyLength), out.subspan(produced));
    // The partial output of a failing block is counted before its error is returned.
    produced += block.produced;
    if (!block.Ok()) return {produced, block.error};
    p += bodyLength;
  }
  return {produced, UnpackError::None};
}

UnpackResult UnpackToVector(std::span<const std::uint8_t> blocks, std::size_t size,
                            std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t produced = 0;
  std::size_t p = 0;
  while (p < blocks.size()) {
    if (blocks.size() - p < 2) return {produced, UnpackError::TruncatedBlock};
    const std::size_t bodyLength = GetLe16(blocks.data() + p);
    p += 2;
    if (blocks.size() - p < bodyLength) return {produced, UnpackError::TruncatedBlock};
    // A block may fill at most one chunk and no more than is still owed; size 100,000 after one
    // full chunk leaves room 34,467.
    const std::size_t room = std::min(size - produced, kPackChunkSize);
    if (out.size() < produced + room)
      out.resize(std::min(size, std::max(out.size() * 2, produced + room)));
    const UnpackResult block =
        UnpackBlock(blocks.subspan(p, bodyLength), std::span(out).subspan(produced, room));
    produced += block.produced;
    if (!block.Ok()) {
      // Overflowing a room of a full chunk means the block itself is too large; overflowing a
      // smaller room means the data exceed the declared size.
      const bool chunkFull = block.error == UnpackError::OutputOverflow && room == kPackChunkSize;
      return {produced, chunkFull ? UnpackError::BlockTooLarge : block.error};
    }
    p += bodyLength;
  }
  // Also catches missing or empty blocks when size is nonzero; more than size cannot be produced
  // because room is capped by the bytes still owed.
  if (produced != size) return {produced, UnpackError::ShortOutput};
  // Asks the vector to drop the spare capacity that doubling may have left.
  out.shrink_to_fit();
  return {produced, UnpackError::None};
}

}  // namespace nq::storage
