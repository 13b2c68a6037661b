/*
 * Stores the selected entries in a vector and turns allocation failures into false returns instead
 * of exceptions, so a huge directory fails softly.
 */
#include "archive/header_list.h"

#include <new>
#include <stdexcept>

namespace nq::archive {

bool TUnBaseHeaderObj::Add(const THeaderEntry& entry) {
  try {
    items_.push_back(entry);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TUnBaseHeaderObj::Reserve(std::size_t count) {
  try {
    items_.reserve(count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    // Thrown when count exceeds the vector's maximum size.
    return false;
  }
}

const THeaderEntry* TUnBaseHeaderObj::Entry(std::size_t index) const {
  return index < items_.size() ? &items_[index] : nullptr;
}

THeaderEntry* TUnBaseHeaderObj::Entry(std::size_t index) {
  return index < items_.size() ? &items_[index] : nullptr;
}

}  // namespace nq::archive
