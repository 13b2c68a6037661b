#include "archive/header_list.h"

#include <new>

namespace nq::archive {

bool TUnBaseHeaderObj::Add(const THeaderEntry& entry, const CentralFileHeader* header) {
  try {
    Item item{entry, std::nullopt};
    if (header != nullptr) item.header = *header;
    items_.push_back(item);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const THeaderEntry* TUnBaseHeaderObj::Entry(std::size_t index) const {
  return index < items_.size() ? &items_[index].entry : nullptr;
}

const CentralFileHeader* TUnBaseHeaderObj::Header(std::size_t index) const {
  if (index >= items_.size() || !items_[index].header) return nullptr;
  return &*items_[index].header;
}

}  // namespace nq::archive
