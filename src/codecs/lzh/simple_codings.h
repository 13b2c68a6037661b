// The codings of the LHA family without Huffman tables: stored, LArc's -lzs- and -lz5-, and
// ARJ's method 4.
#pragma once

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {

DecodeEnd CopyStoredStream(StreamInput& in, StreamWindow& out);
DecodeEnd DecodeLzs(StreamInput& in, StreamWindow& out);
DecodeEnd DecodeLz5(StreamInput& in, StreamWindow& out);
DecodeEnd DecodeArjFast(StreamInput& in, StreamWindow& out);
// -lh1-: LZSS with an adaptive Huffman code (lh1.cpp).
DecodeEnd DecodeLh1(StreamInput& in, StreamWindow& out);

}  // namespace nq::codecs
