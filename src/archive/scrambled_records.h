// Scrambled ZIP records ("PL" signatures): every byte after the signature is enciphered with
// the traditional ZIP cipher, starting each record from one fixed key state.
//
// The fixed state is the one InitKeys leaves for the phrase kScramblePhrase. Nothing in this
// system writes scrambled records; an archiver that does must start every record from the same
// three keys (ScrambleStartKeys() lists them, and a test pins their values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codecs/crypto/zip_cipher.h"

namespace nq::archive {

inline constexpr std::string_view kScramblePhrase = "Nequatra";

// Bytes enciphered after the signature of each scrambled record.
inline constexpr std::size_t kScrambledLocalBytes = 26;
inline constexpr std::size_t kScrambledCentralBytes = 42;
inline constexpr std::size_t kScrambledEndBytes = 18;
inline constexpr std::size_t kScrambledEnd26Bytes = 22;

// InitKeys(kScramblePhrase).
codecs::Keys ScrambleStartKeys();

// Deciphers, in place, the bytes of record after its 4-byte signature (as many as record holds
// beyond the signature), starting from start. Returns the keys as they stand afterwards, so that
// a stored name that follows the header can be deciphered with the key stream continuing.
codecs::Keys DescrambleRecord(std::span<std::uint8_t> record, const codecs::Keys& start);

// The reverse, for building scrambled records in tests and tools.
codecs::Keys ScrambleRecord(std::span<std::uint8_t> record, const codecs::Keys& start);

}  // namespace nq::archive
