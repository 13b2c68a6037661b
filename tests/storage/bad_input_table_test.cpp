// The storage rows of the bad-input table: a damaged "StoredData" property (framing, SFP1
// container, packed blocks) as the form loader hands it over, what the component reports, and
// what a later ExtractFile leaves on disk. An earlier good file at the destination must stay as
// it was whenever the entry it would be replaced with did not survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/file_storage.h"
#include "storage/little_endian.h"
#include "storage/stored_data_frame.h"
#include "storage_test_support.h"

namespace nq::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every byte value once, then runs: packs in list mode.
Bytes AllValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  b.insert(b.end(), 500, 0x41);
  return b;
}

const Bytes kFirst = Text("the first file, whole");
const std::string kEarlier = "an earlier good copy";

// Where the fields of one entry of a container lie.
struct EntryAt {
  std::size_t nameLength, name, packedLength, unpackedSize, firstBlock, end;
};

std::vector<EntryAt> Entries(const Bytes& c) {
  std::vector<EntryAt> out;
  std::size_t p = 8;
  const std::uint32_t n = GetLe32(c.data() + 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    EntryAt e{};
    e.nameLength = p;
    e.name = p + 4;
    e.packedLength = e.name + GetLe32(c.data() + p);
    e.unpackedSize = e.packedLength + 4;
    e.firstBlock = e.unpackedSize + 4;
    e.end = e.unpackedSize + GetLe32(c.data() + e.packedLength);
    out.push_back(e);
    p = e.end;
  }
  return out;
}

// "first.txt" (escape mode), then "second.bin" (list mode): the second is the one damaged.
Bytes Container() {
  TFileStorage storage;
  storage.AddFile("first.txt", kFirst);
  storage.AddFile("second.bin", AllValues());
  Bytes c;
  storage.WriteStoredData(c);
  return c;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) { PutLe32(b.data() + at, v); }
void Append32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  PutLe32(b.data() + b.size() - 4, v);
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct Row {
  std::string name;
  std::function<Bytes()> property;       // the form data handed to the component
  bool readOk;                           // what ReadStoredData returns
  std::vector<std::string> survivors;    // the entries kept
};

Bytes Framed(Bytes container) { return FrameStoredData(container); }

Bytes Damaged(const std::function<void(Bytes&, const EntryAt&)>& damage) {
  Bytes c = Container();
  damage(c, Entries(c)[1]);
  return Framed(c);
}

std::vector<Row> Rows() {
  return {
      {"intact", [] { return Framed(Container()); }, true, {"first.txt", "second.bin"}},
      {"frame_length_past_the_data",
       [] {
         Bytes f = Framed(Container());
         f.resize(f.size() - 10);  // the property's declared length now runs past the data
         return f;
       },
       false, {}},
      {"container_header_cut", [] { return Framed(Bytes{'S', 'F', 'P'}); }, false, {}},
      {"entry_count_beyond_the_entries",
       [] { return Damaged([](Bytes& c, const EntryAt&) { Put32(c, 4, 0xFFFFFFFF); }); },
       false, {"first.txt", "second.bin"}},
      {"name_length_past_the_end",
       [] { return Damaged([](Bytes& c, const EntryAt& e) { Put32(c, e.nameLength, 0x7FFFFFFF); }); },
       false, {"first.txt"}},
      {"packed_length_past_the_end",
       [] { return Damaged([](Bytes& c, const EntryAt& e) { Put32(c, e.packedLength, 0xFFFFFFF0); }); },
       false, {"first.txt"}},
      {"declared_4gb_over_one_block",
       [] { return Damaged([](Bytes& c, const EntryAt& e) { Put32(c, e.unpackedSize, 0xFFFFFFFF); }); },
       false, {"first.txt"}},
      {"block_length_past_its_entry",
       [] { return Damaged([](Bytes& c, const EntryAt& e) { Put16(c, e.firstBlock, 0xFFFF); }); },
       false, {"first.txt"}},
      {"list_offset_outside_the_block",
       [] { return Damaged([](Bytes& c, const EntryAt& e) { Put16(c, e.firstBlock + 2, 0xFFFE); }); },
       false, {"first.txt"}},
      {"packed_data_cut_short",
       [] {
         Bytes c = Container();
         c.resize(c.size() - 5);
         return Framed(c);
       },
       false, {"first.txt"}},
      {"legacy_entry_past_the_end",
       [] {
         Bytes c;
         Append32(c, 2);  // two entries, only one there
         Append32(c, 0);
         Append32(c, 9);
         const Bytes name = Text("first.txt");
         c.insert(c.end(), name.begin(), name.end());
         Append32(c, static_cast<std::uint32_t>(kFirst.size()));
         c.insert(c.end(), kFirst.begin(), kFirst.end());
         Append32(c, 10);  // the second name's length, then nothing
         return Framed(c);
       },
       false, {"first.txt"}},
  };
}

class StorageBadInputTable : public testing::ScratchFolder, public ::testing::WithParamInterface<Row> {};

TEST_P(StorageBadInputTable, ReportsAndLeavesTheDiskAsExpected) {
  const Row& row = GetParam();
  const Bytes property = row.property();
  std::span<const std::uint8_t> container;
  const FrameKind frame = UnframeStoredData(property, container);

  TFileStorage storage;
  std::string error;
  const bool ok = frame == FrameKind::Framed && storage.ReadStoredData(container, &error);
  EXPECT_EQ(ok, row.readOk) << error;
  if (!ok && frame == FrameKind::Framed) {
    EXPECT_FALSE(error.empty()) << "a failure needs a reason";
  }

  std::vector<std::string> names;
  for (const auto& file : storage.Files()) {
    names.push_back(file->Name);
    EXPECT_EQ(file->Data.size(), file->Size) << file->Name;
  }
  EXPECT_EQ(names, row.survivors);
  if (!names.empty()) {
    EXPECT_EQ(storage.Files()[0]->Data, kFirst);
  }

  // On disk: the survivors are written whole; a lost entry leaves the earlier copy alone.
  for (const std::string& name : {std::string("first.txt"), std::string("second.bin")}) {
    ASSERT_TRUE(os::WriteWholeFile(Path(name), kEarlier.data(), kEarlier.size()));
    const bool survived = std::find(names.begin(), names.end(), name) != names.end();
    EXPECT_EQ(storage.ExtractFile(name, Path(name)), survived) << name;
    const Bytes onDisk = ReadFile(Path(name));
    if (survived) {
      EXPECT_EQ(onDisk, name == "first.txt" ? kFirst : AllValues()) << name;
    } else {
      EXPECT_EQ(onDisk, Text(kEarlier)) << name << " was touched";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageBadInputTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace nq::storage
