// A folder's data blocks, listed across the cabinets it spans, and its uncompressed output
// read a piece at a time whatever its method (none, MSZIP, LZX, Quantum).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/byte_source.h"
#include "archive/kind_reader.h"

namespace nq::archive {

// One CFDATA record: where its header starts, its sizes and the reserve before its payload.
struct CabBlockPiece {
  ByteSource* Source = nullptr;
  std::int64_t At = 0;
  std::uint16_t Data = 0;
  std::uint8_t Reserve = 0;
};

// One block of output; a block cut at a cabinet's end has two pieces.
struct CabBlock {
  std::uint32_t FirstPiece = 0;
  std::uint16_t Pieces = 0;
  std::uint16_t Uncompressed = 0;
};

struct CabFolderPlan {
  std::uint16_t Type = 0;
  std::vector<CabBlockPiece> Pieces;
  std::vector<CabBlock> Blocks;
  std::int64_t Size = 0;       // the output of all blocks
  std::int64_t Packed = 0;     // the payloads' bytes
  KindResult Problem;          // why the list of blocks ends early, if it does
  std::int64_t FailedAt = -1;  // output position where decoding failed before, if it did
  KindResult Failure;
};

// Lists the blocks of a segment (count CFDATA records from first, each with dataReserve bytes
// of reserve) onto plan. A block whose output size is 0 at the segment's end goes on in the
// next segment. False when the records cannot be read (plan.Problem says why).
bool AddCabSegment(CabFolderPlan& plan, ByteSource& source, std::int64_t first, std::uint16_t count,
                   std::uint8_t dataReserve, bool& splitAtEnd);

// The method's name as listings show it.
std::string CabMethodName(std::uint16_t type);

class CabFolderOutput {
 public:
  virtual ~CabFolderOutput() = default;
  // The next piece of the folder's output, valid until the next call; false at the end or
  // on a failure (Failure then says which).
  virtual bool Next(const std::uint8_t*& data, std::size_t& size) = 0;
  KindResult Failure;
};

// The output of a folder from its start; an unknown method gives an output that fails at once.
std::unique_ptr<CabFolderOutput> MakeCabFolderOutput(std::shared_ptr<const CabFolderPlan> plan);

}  // namespace nq::archive
