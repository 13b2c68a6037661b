// LHA, ARJ and ZOO entry points: the method picks the coding and its window.
#include <cstring>

#include "codecs/lzh/lzh_decoders.h"
#include "codecs/lzh/simple_codings.h"
#include "codecs/lzh/static_huffman.h"

namespace nq::codecs {
namespace {

// Reports the unsupported-method message on the context and also returns that message code as the
// entry's result.
int Unsupported(DecoderContext& ctx) {
  ctx.ReportError(kMsgUnsupportedMethod);
  return kMsgUnsupportedMethod;
}

// Prefills a window of p.window bytes with fill for the static Huffman decoder; FinishEntry turns
// its end state into the entry's result.
int RunStatic(DecoderContext& ctx, const StaticHuffmanParams& p, std::uint8_t fill) {
  StreamInput in(ctx);
  StreamWindow out(ctx, p.window, fill);
  return FinishEntry(out, DecodeStaticHuffman(in, out, p));
}

// Takes the coding as a template argument; codings that keep their own ring or copy nothing get a
// window of 1.
template <DecodeEnd (*Coding)(StreamInput&, StreamWindow&)>
int RunSimple(DecoderContext& ctx, std::uint32_t window) {
  StreamInput in(ctx);
  StreamWindow out(ctx, window);
  return FinishEntry(out, Coding(in, out));
}

}  // namespace

int LhaMethodOf(std::string_view id) {
  struct Known {
    const char* id;
    std::uint32_t method;
  };
  static constexpr Known kKnown[] = {
      {"-lh0-", kLhaStored}, {"-lz4-", kLhaStored}, {"-lh1-", kLhaLh1},
      {"-lh4-", kLhaLh4},    {"-lh5-", kLhaLh5},    {"-lh6-", kLhaLh6},
      {"-lh7-", kLhaLh7},    {"-lzs-", kLhaLzs},    {"-lz5-", kLhaLz5}};
  for (const Known& k : kKnown) {
    // Matches whole ids exactly, so two ids can share one method (-lh0- and -lz4- are both stored)
    // and any id not listed, such as -lh2-, gives -1.
    if (id == k.id) return static_cast<int>(k.method);
  }
  return -1;
}

int DecodeLha(DecoderContext& ctx) {
  constexpr std::uint8_t kSpace = ' ';  // LHA's window starts filled with spaces
  switch (ctx.Run().Header.Method) {
    case kLhaStored:
      return RunSimple<CopyStoredStream>(ctx, 1);
    case kLhaLh1:
      return RunSimple<DecodeLh1>(ctx, 1);
    case kLhaLh4:
      return RunStatic(ctx, kLh4Params, kSpace);
    case kLhaLh5:
      return RunStatic(ctx, kLh5Params, kSpace);
    case kLhaLh6:
      return RunStatic(ctx, kLh6Params, kSpace);
    case kLhaLh7:
      return RunStatic(ctx, kLh7Params, kSpace);
    case kLhaLzs:
      return RunSimple<DecodeLzs>(ctx, 1);
    case kLhaLz5:
      return RunSimple<DecodeLz5>(ctx, 1);
    default:
      return Unsupported(ctx);
  }
}

int DecodeArj(DecoderContext& ctx) {
  switch (ctx.Run().Header.Method) {
    case 0:
      return RunSimple<CopyStoredStream>(ctx, 1);
    case 1:
    case 2:
    case 3:
      return RunStatic(ctx, kArjParams, 0);
    case 4:
      // The fast coding copies from the window itself: its largest distance, with four width bits,
      // is 8192 - 512 + 8191 + 1 = 15872 bytes, within the 64 KB window.
      return RunSimple<DecodeArjFast>(ctx, 1u << 16);
    default:
      return Unsupported(ctx);
  }
}

int DecodeZooLzh(DecoderContext& ctx) {
  return RunStatic(ctx, kLh5Params, ' ');
}

}  // namespace nq::codecs
