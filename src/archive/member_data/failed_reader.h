// A reader for an archive that cannot be opened at all: no entries, and the reason.
#pragma once

#include "archive/kind_reader.h"

namespace nq::archive {

class FailedReader : public KindReader {
 public:
  explicit FailedReader(KindResult why) : why_(std::move(why)) {}
  bool NextEntry(KindEntry&) override { return false; }
  KindResult ReadData(EntrySink&, std::string_view) override { return why_; }
  KindResult EndState() const override { return why_; }

 private:
  KindResult why_;
};

}  // namespace nq::archive
