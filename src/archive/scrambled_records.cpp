/*
 * Builds the fixed starting key state and enciphers or deciphers one record in place; each call
 * works on a copy of the given keys and returns the state it reaches.
 */
#include "archive/scrambled_records.h"

namespace nq::archive {

codecs::Keys ScrambleStartKeys() {
  codecs::Keys keys;
  codecs::InitKeys(keys, kScramblePhrase);
  return keys;
}

// A record of four bytes or fewer has nothing past its signature and comes back untouched, with
// start returned unchanged.
codecs::Keys DescrambleRecord(std::span<std::uint8_t> record, const codecs::Keys& start) {
  codecs::Keys keys = start;
  if (record.size() > 4) codecs::DecipherBuffer(keys, record.data() + 4, record.size() - 4);
  return keys;
}

codecs::Keys ScrambleRecord(std::span<std::uint8_t> record, const codecs::Keys& start) {
  codecs::Keys keys = start;
  if (record.size() > 4) codecs::EncipherBuffer(keys, record.data() + 4, record.size() - 4);
  return keys;
}

}  // namespace nq::archive
