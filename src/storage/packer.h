// The stored-data packer: a byte-oriented run-length coder over chunks of 65,533 bytes.
//
// Packed data = unpacked size S (32 bits) followed by one block per chunk; a block is its body
// length B (16 bits) and the body. The body starts with a mode word W: below 256 it is the
// escape byte that introduces runs (escape mode); from 256 on it is the body offset of a list
// of run positions kept at the end of the body (list mode, for chunks that hold every byte
// value). A run record is F, C (C 1..255) or F, 0, C16 and stands for C + 1 copies of F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nq::storage {

inline constexpr std::size_t kPackChunkSize = 65533;

// The largest packed data that PackData can produce for size input bytes:
// size + 4 + 4 * ceil(size / 65,533).
std::size_t PackedSizeBound(std::size_t size);

// Packs one chunk of 1 to kPackChunkSize bytes into body (room for n + 2 bytes); returns B.
std::size_t PackBlock(const std::uint8_t* chunk, std::size_t n, std::uint8_t* body);

// Packs size bytes (at most 0xFFFFFFFF) into output, which must hold PackedSizeBound(size)
// bytes; returns the packed length (4 plus all blocks).
std::size_t PackData(const std::uint8_t* input, std::size_t size, std::uint8_t* output);
std::vector<std::uint8_t> PackData(std::span<const std::uint8_t> input);

// What the unpacker found wrong in damaged data. It never reads outside the blocks it is given
// nor writes past the output it is given; it stops at the first fault.
enum class UnpackError : std::uint8_t {
  None,
  TruncatedBlock,   // a block length, or the body it announces, runs past the packed data
  MissingModeWord,  // a body shorter than its 2-byte mode word
  BadRecord,        // a run record that runs past the body (or past the list in list mode)
  BadList,          // a list offset or list entry that points outside the literal area
  OutputOverflow,   // the data would produce more than the output holds
  BlockTooLarge,    // a block unpacks to more than one chunk
  ShortOutput,      // the blocks end before the unpacked size is reached
};
std::string_view UnpackErrorText(UnpackError error);

struct UnpackResult {
  std::size_t produced = 0;  // bytes written to the output, also when an error stopped it
  UnpackError error = UnpackError::None;
  bool Ok() const { return error == UnpackError::None; }
};

// Unpacks one body of B = body.size() bytes, appending to out from its start.
UnpackResult UnpackBlock(std::span<const std::uint8_t> body, std::span<std::uint8_t> out);

// Unpacks a sequence of blocks (the packed data without its leading size field) into out.
// A total short of out.size() is not an error here: the caller compares against S.
UnpackResult UnpackData(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> out);

// Unpacks blocks into out, which ends up holding size bytes. The buffer grows as the blocks
// deliver rather than by the declared size, and a block may not unpack to more than one chunk,
// so damaged data cannot make it reserve memory that the blocks do not fill. Output short of
// size is reported as ShortOutput.
UnpackResult UnpackToVector(std::span<const std::uint8_t> blocks, std::size_t size,
                            std::vector<std::uint8_t>& out);

}  // namespace nq::storage
