// Opens an archive held in memory (here: a file read whole; it could come from a network or a
// resource), lists it and reads every file through a pull stream. The bytes are read in place.
//   open_memory ARCHIVE
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include <nq/archive.h>
#include <nq/version.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(file), {});
  try {
    nq::Archive zip = nq::Archive::open(std::as_bytes(std::span(bytes)));
    std::cout << "nequatra " << NQ_VERSION_STRING << ", " << zip.size() << " entries\n";
    for (std::size_t i = 0; i < zip.size(); ++i) {
      const nq::Entry e = zip.entry(i);
      if (e.is_folder) continue;
      nq::EntryStream in = zip.open_entry(e.name);
      std::vector<std::byte> buffer(64 * 1024);
      std::uint64_t total = 0;
      while (std::size_t n = in.read(buffer)) total += n;
      std::cout << e.name << " " << e.method << " " << total << "/" << e.size << "\n";
    }
  } catch (const nq::Error& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
