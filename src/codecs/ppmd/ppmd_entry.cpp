// Method 98: PPMd variant I, revision 1. The entry's data starts with two little-endian header
// bytes: bits 0-3 the model order less one, bits 4-11 the model memory in MB less one, bits
// 12-15 what the model does when its memory is full (0 restart, 1 cut off). The range-coded
// symbols follow; the entry's size says where they end (an end marker may follow).
#include <algorithm>
#include <memory>
#include <new>

#include "codecs/entry_io.h"
#include "codecs/method_decoders.h"
#include "codecs/ppmd/ppmd_limits.h"
#include "codecs/ppmd/ppmd_model.h"
#include "codecs/ppmd/ppmd_range_decoder.h"

namespace nq::codecs {
namespace {

constexpr std::uint32_t kChunk = 32768;
// The range decoder holds four bytes ahead: a stream cut short needs more than that.
constexpr std::uint32_t kMaxOverrun = 4;

struct PpmdParameters {
  unsigned order;
  std::uint32_t memoryMB;
  unsigned restoreMethod;
};

PpmdParameters ParseHeader(unsigned value) {
  return {(value & 0x0F) + 1, ((value >> 4) & 0xFF) + 1, value >> 12};
}

int Fail(DecoderContext& ctx, EntryOutput& out, int code) {
  ctx.ReportError(code);
  out.Abandon();
  return code;
}

}  // namespace

int DecodePpmd(DecoderContext& ctx) {
  EntryInput in(ctx);
  EntryOutput out(ctx);
  const int low = in.NextByte();
  const int high = in.NextByte();
  if (low < 0 || high < 0) {
    if (out.Left() == 0 && low < 0) return 0;  // an empty entry may carry no data at all
    return Fail(ctx, out, kMsgBadBlock);
  }
  const PpmdParameters params = ParseHeader(static_cast<unsigned>(low | (high << 8)));
  if (params.order < ppmd::kMinOrder) return Fail(ctx, out, kMsgPpmdBadOrder);
  if (params.restoreMethod > ppmd::kRestoreCutOff) return Fail(ctx, out, kMsgPpmdRestoreMethod);
  if (params.memoryMB > kMaxPpmdMemoryMB) return Fail(ctx, out, kMsgPpmdMemoryTooLarge);
  if (out.Left() == 0) return 0;  // nothing to decode: no model needed

  std::unique_ptr<ppmd::Model> model(new (std::nothrow) ppmd::Model);
  if (!model || !model->Allocate(params.memoryMB << 20)) return Fail(ctx, out, kMsgPpmdNoMemory);
  PpmdRangeDecoder rc(in);
  if (!rc.Start()) return Fail(ctx, out, kMsgBadBlock);
  model->Init(params.order, params.restoreMethod);

  std::uint8_t chunk[kChunk];
  while (out.Left() > 0) {
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(out.Left(), kChunk));
    const std::uint32_t n = model->DecodeSymbols(rc, chunk, want);
    if (n < want || rc.Overrun() > kMaxOverrun) return Fail(ctx, out, kMsgBadBlock);
    if (!out.Write(chunk, n)) return 0;  // a short write or a cancel: the context has said so
  }
  return 0;
}

}  // namespace nq::codecs
