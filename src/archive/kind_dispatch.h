// Opening the reader for an identified archive kind other than ZIP.
#pragma once

#include <memory>
#include <string>

#include "archive/arc_type.h"
#include "archive/byte_source.h"
#include "archive/kind_reader.h"

namespace nq::archive {

// The reader of the kind, over source from its first byte (a self-extractor's reader finds
// its archive itself); null when no reader for the kind exists yet.
std::unique_ptr<KindReader> OpenKindReader(TArcType type, std::unique_ptr<ByteSource> source,
                                           KindHost host);

// Whether OpenKindReader has a reader for the kind.
bool HasKindReader(TArcType type);

// How users call the kind ("TAR", "ARJ", "gzip", ...), for messages.
std::string KindDisplayName(TArcType type);

// The message for a kind that is identified but not read: "ARJ archives are not supported yet".
std::string UnsupportedKindMessage(TArcType type);

}  // namespace nq::archive
