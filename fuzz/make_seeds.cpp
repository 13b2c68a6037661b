// Writes the small seed inputs committed under fuzz/seeds/<target>/, built in code so that no
// archive of another program is copied into the project:  make_seeds <fuzz/seeds folder>
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip_builder.h"
#include "codecs/crypto/aes_ctr.h"
#include "codecs/crypto/hmac_sha1.h"
#include "codecs/crypto/pbkdf2.h"
#include "codecs/crypto/winzip_aes.h"
#include "codecs/crypto/zip_cipher.h"
#include "engine/zip_builder.h"
#include "storage/file_storage.h"
#include "storage/packer.h"
#include "storage/stored_data_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

fs::path g_root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_root / target);
  std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The reading API opens the same whole archives from memory.
  if (target == "unzip") Write("archive_memory", name, bytes);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kSample =
    "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.\n"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
    "0123456789 0123456789 0123456789 abcabcabcabcabcabcabcabcabcabcabcabcabcabc end.\n";

Bytes AllByteValues() {
  Bytes b;
  for (int i = 0; i < 3 * 256; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
  b.insert(b.end(), 300, 0x41);
  return b;
}

// Raw deflate (no zlib wrapper) of data at level with strategy.
Bytes Deflate(const Bytes& data, int level, int strategy, int memLevel = 8) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The decoder harness's header: flags, then the unpacked size in 24 bits.
Bytes Bzip2(const Bytes& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 700);
  Bytes out(size);
  char none = 0;
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                           data.empty() ? &none : reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                           static_cast<unsigned int>(data.size()), level, 0, 0);
  out.resize(size);
  return out;
}

Bytes DecoderInput(std::uint8_t flags, std::size_t unpacked, const Bytes& packed) {
  Bytes b = {flags, static_cast<std::uint8_t>(unpacked), static_cast<std::uint8_t>(unpacked >> 8),
             static_cast<std::uint8_t>(unpacked >> 16)};
  return Cat(b, packed);
}

// Bits written least significant first, as the legacy decoders read them.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  Bytes Take() { return out_; }

 private:
  Bytes out_;
  int used_ = 0;
};

// A shrunk stream of literals only: each byte as a 9-bit code (codes stay below 257, so the
// table fills but the code size never grows within this short text).
Bytes ShrinkLiterals(const Bytes& data) {
  BitWriter w;
  for (std::uint8_t c : data) w.Put(c, 9);
  return w.Take();
}

// A reduced stream with every follower set empty: 256 six-bit zero lengths, then each byte as
// an 8-bit literal, the escape byte 144 doubled as 144, 0.
Bytes ReduceLiterals(const Bytes& data) {
  BitWriter w;
  for (int i = 0; i < 256; ++i) w.Put(0, 6);
  for (std::uint8_t c : data) {
    w.Put(c, 8);
    if (c == 144) w.Put(0, 8);
  }
  return w.Take();
}

void PackerSeeds() {
  const Bytes sample = Text(kSample);
  Write("packer", "roundtrip_text", Cat({0}, sample));
  Write("packer", "roundtrip_all_values", Cat({0}, AllByteValues()));
  for (const auto& [name, plain] : {std::pair{"text", sample}, std::pair{"all_values", AllByteValues()}}) {
    const Bytes packed = nq::storage::PackData(plain);
    const Bytes blocks(packed.begin() + 4, packed.end());
    const auto capacity = static_cast<std::uint16_t>((plain.size() + 15) >> 4);
    Write("packer", std::string("unpack_") + name,
          Cat({1, static_cast<std::uint8_t>(capacity), static_cast<std::uint8_t>(capacity >> 8)}, blocks));
    Write("packer", std::string("block_") + name, Cat({2}, Bytes(blocks.begin() + 2, blocks.end())));
  }
}

void ContainerSeeds() {
  nq::storage::TFileStorage storage;
  storage.AddFile("Setup files.zip", Text(kSample));
  storage.AddFile("Description.txt", AllByteValues());
  Bytes container;
  storage.WriteStoredData(container);
  Write("sfp1_reader", "two_files", container);
  Write("sfp1_reader", "framed", nq::storage::FrameStoredData(container));
  // The legacy layout: count, an ignored value, then name length, name, size, data.
  Bytes legacy;
  nq::archive::testing::Append32(legacy, 1);
  nq::archive::testing::Append32(legacy, 0);
  nq::archive::testing::Append32(legacy, 5);
  nq::archive::testing::AppendText(legacy, "a.txt");
  nq::archive::testing::Append32(legacy, 5);
  nq::archive::testing::AppendText(legacy, "hello");
  Write("sfp1_reader", "legacy", legacy);
}

void ArchiveSeeds() {
  using namespace nq::archive::testing;
  const std::vector<std::pair<std::string, BuiltZip>> zips = {
      {"plain.zip", BuildZipWith([](ZipSpec& s) { s.names = {"a.txt", "dir\\b.txt"}; })},
      {"prefixed.zip", BuildZipWith([](ZipSpec& s) { s.prefix = Bytes(300, 'x'); s.adjustOffsets = false; })},
      {"exe_stub.zip", BuildZipWith([](ZipSpec& s) { s.prefix = Text("MZ" + std::string(200, '\0')); })},
      {"zip64.zip", BuildZipWith([](ZipSpec& s) { s.names = {"a", "b"}; s.zip64 = true; })},
      {"comment.zip", BuildZipWith([](ZipSpec& s) { s.comment = "an archive comment"; })},
      {"spanned.zip", BuildZipWith([](ZipSpec& s) { s.thisDisk = 2; })},
  };
  for (const auto& [name, zip] : zips) {
    Write("identify", name, zip.bytes);
    Write("locate_directory", name, zip.bytes);
    Write("unzip", name, zip.bytes);
  }
}

// Whole archives for the component: every method it meets in the installer's payload
// (stored, deflated, encrypted with data descriptors, folders), and a local-header-only one.
void UnzipSeeds() {
  using nq::engine::testing::ZipBuilder;
  using nq::engine::testing::ZipEntrySpec;
  const Bytes sample = Text(kSample);
  const Bytes deflated = Deflate(sample, 9, Z_DEFAULT_STRATEGY);
  auto entry = [&](const std::string& name, bool encrypt, bool descriptor) {
    ZipEntrySpec e;
    e.name = name;
    e.data.assign(deflated.begin(), deflated.end());
    e.method = 8;
    e.crcOverride = nq::codecs::Crc32Of(sample.data(), sample.size());
    e.unpackedOverride = static_cast<std::uint32_t>(sample.size());
    if (encrypt) e.password = "test";
    e.dataDescriptor = descriptor;
    return e;
  };
  ZipBuilder payload;
  payload.Folder("Product/").File("Product/readme.txt", kSample);
  payload.Add(entry("Product/deflated.txt", false, false));
  payload.Add(entry("Product/secret.txt", true, true));
  ZipEntrySpec stored;
  stored.name = "Product/stored_secret.txt";
  stored.data = "stored and enciphered";
  stored.password = "test";
  payload.Add(stored);
  Write("unzip", "payload_like.zip", payload.Build());
  ZipBuilder localOnly;
  localOnly.File("one.txt", "first").Add(entry("two.txt", false, false)).OmitCentralDirectory();
  Write("unzip", "local_headers_only.zip", localOnly.Build());
}

void ExtraSeeds() {
  using namespace nq::archive::testing;
  Bytes central = {1};
  Append32(central, 0xFFFFFFFF);
  Append32(central, 0xFFFFFFFF);
  Append32(central, 0xFFFFFFFF);
  Append16(central, 0x0001);  // Zip64: unpacked, packed, offset
  Append16(central, 24);
  Append64(central, 0x123456789ULL);
  Append64(central, 0x23456789AULL);
  Append64(central, 0x3456789ABULL);
  Append16(central, 0x0064);  // the engine's high parts
  Append16(central, 6);
  Append16(central, 1);
  Append16(central, 2);
  Append16(central, 3);
  Write("read_extra", "central_zip64_and_high", central);
  Bytes local = {0};
  Append32(local, 0xFFFFFFFF);
  Append32(local, 0xFFFFFFFF);
  Append32(local, 0);
  Append16(local, 0x5455);  // an unrelated block first
  Append16(local, 5);
  local.insert(local.end(), {1, 2, 3, 4, 5});
  Append16(local, 0x0001);
  Append16(local, 16);
  Append64(local, 70000);
  Append64(local, 1000);
  Write("read_extra", "local_skip_then_zip64", local);
}

void MaskSeeds() {
  auto seed = [](const std::string& name, std::uint8_t options, const std::string& text) {
    Write("masks", name, Cat({options}, Text(text)));
  };
  using namespace std::string_literals;
  seed("star_dot_star", 1, "Dir\\Sub\\File.txt\0*.*\0*.bak"s);
  seed("no_dot", 0, "README\0README.\0"s);
  seed("questions", 1, "a1b2c3.dat\0??????.d?t\n*\\*.exe\0*3.*"s);
  seed("many_stars", 0, std::string(60, 'a') + "\0*a*a*a*a*a*a*a*a*a*a*b"s);
}

void DecoderSeeds() {
  const Bytes sample = Text(kSample);
  const Bytes values = AllByteValues();
  for (const char* target : {"inflate", "deflate64"}) {
    Write(target, "stored_block", DecoderInput(0, sample.size(), Deflate(sample, 0, Z_DEFAULT_STRATEGY)));
    Write(target, "fixed_codes", DecoderInput(0, sample.size(), Deflate(sample, 9, Z_FIXED)));
    Write(target, "dynamic_codes", DecoderInput(0, values.size(), Deflate(values, 9, Z_DEFAULT_STRATEGY)));
    Write(target, "runs", DecoderInput(0, 5000, Deflate(Bytes(5000, 'z'), 9, Z_RLE)));
  }
  // inflate_parallel: a flags byte (stretch 64 << n bytes), then the data; small blocks, so that
  // the helper finds boundaries in stretches of a few hundred bytes.
  Bytes numbered;
  for (int i = 0; numbered.size() < 60000; ++i) {
    const Bytes line = Text(std::to_string(i * 7919 % 10007) + kSample.substr(i % 40, 30));
    numbered.insert(numbered.end(), line.begin(), line.end());
  }
  for (std::uint8_t flags : {0x0B, 0x0C, 0x0F}) {
    Write("inflate_parallel", "small_blocks_" + std::to_string(flags),
          Cat({flags}, Deflate(numbered, 6, Z_DEFAULT_STRATEGY, 1)));
  }
  Write("inflate_parallel", "stored_blocks", Cat({0x0C}, Deflate(numbered, 0, Z_DEFAULT_STRATEGY, 1)));
  Write("inflate_parallel", "fixed_codes", Cat({0x0C}, Deflate(numbered, 6, Z_FIXED, 1)));
  Write("unshrink", "literals", DecoderInput(0, sample.size(), ShrinkLiterals(sample)));
  for (std::uint8_t factor = 0; factor < 4; ++factor) {
    Write("unreduce", "literals_factor" + std::to_string(factor + 1),
          DecoderInput(static_cast<std::uint8_t>(factor << 6), values.size(), ReduceLiterals(values)));
  }
  Write("bzip2", "text", DecoderInput(0, sample.size(), Bzip2(sample, 9)));
  Write("bzip2", "values", DecoderInput(0, values.size(), Bzip2(values, 1)));
  Write("bzip2", "runs", DecoderInput(0, 5000, Bzip2(Bytes(5000, 'z'), 1)));
  Write("bzip2", "two_streams", DecoderInput(0, 2 * sample.size(),
                                              Cat(Bzip2(sample, 1), Bzip2(sample, 1))));
  // Three blocks with a second thread allowed (flag bit 3): later blocks are decoded ahead.
  Bytes lines;
  for (int i = 0; lines.size() < 250000; ++i) {
    const Bytes line = Text(std::to_string(i) + kSample);
    lines.insert(lines.end(), line.begin(), line.end());
  }
  Write("bzip2", "blocks_ahead", DecoderInput(0x08, lines.size(), Bzip2(lines, 1)));
  // explode: only an empty tree header here; the fixtures' imploded entries seed the runs.
  Write("explode", "short", DecoderInput(2, 16, Bytes(40, 0x01)));
  Write("explode", "short_three_trees", DecoderInput(6, 16, Bytes(60, 0x02)));
  // The stored copy under the cipher: a 12-byte header and the text, enciphered with "test".
  Bytes ciphered(12, 0x5A);
  ciphered.insert(ciphered.end(), sample.begin(), sample.end());
  nq::codecs::Keys keys;
  nq::codecs::InitKeys(keys, "test");
  nq::codecs::EncipherBuffer(keys, ciphered.data(), ciphered.size());
  Write("stored_cipher", "text", DecoderInput(1, sample.size(), ciphered));
}

// aes_entry: the sample stored and deflated, for each key length, encrypted with the target's
// password as WinZip does (salt | verifier | AES-CTR data | HMAC-SHA1, 10 bytes).
Bytes AesEntryData(const Bytes& packed, std::uint8_t strength) {
  const nq::codecs::WinZipAesInfo info{2, strength, 0};
  const std::size_t keyLength = info.KeyLength();
  Bytes salt(info.SaltLength());
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  Bytes keys(2 * keyLength + 2);
  nq::codecs::Pbkdf2HmacSha1("Tr0ub4dor3", salt, nq::codecs::kAesKeyIterations, keys);
  Bytes encrypted = packed;
  nq::codecs::AesCtr ctr;
  nq::codecs::AesCtrStart(ctr, keys.data(), keyLength);
  nq::codecs::AesCtrXor(ctr, encrypted.data(), encrypted.size());
  const auto mac = nq::codecs::HmacSha1Of(
      nq::codecs::HmacSha1Prepare(keys.data() + keyLength, keyLength), encrypted.data(), encrypted.size());
  Bytes out = Cat(salt, Bytes(keys.end() - 2, keys.end()));
  out = Cat(out, encrypted);
  return Cat(out, Bytes(mac.begin(), mac.begin() + 10));
}

void AesSeeds() {
  const Bytes sample = Text(kSample);
  const Bytes deflated = Deflate(sample, 9, Z_DEFAULT_STRATEGY);
  for (std::uint8_t strength = 1; strength <= 3; ++strength) {
    const auto bits = std::to_string(64 + 64 * strength);
    const auto selector = static_cast<std::uint8_t>(strength - 1);
    Write("aes_entry", "stored_" + bits, DecoderInput(selector, sample.size(), AesEntryData(sample, strength)));
    Write("aes_entry", "deflate_" + bits,
          DecoderInput(static_cast<std::uint8_t>(selector | 8), sample.size(), AesEntryData(deflated, strength)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <fuzz/seeds folder>\n");
    return 2;
  }
  g_root = argv[1];
  PackerSeeds();
  ContainerSeeds();
  ArchiveSeeds();
  UnzipSeeds();
  ExtraSeeds();
  MaskSeeds();
  DecoderSeeds();
  AesSeeds();
  return 0;
}
