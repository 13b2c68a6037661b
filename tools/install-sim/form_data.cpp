// Writes the form data of a stored-file component: the files given, in order, packed into an
// SFP1 container and framed as the "StoredData" property.
//
//   nq-form-data OUT FILE...
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/file_storage.h"
#include "storage/stored_data_frame.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: nq-form-data OUT FILE...\n";
    return 2;
  }
  nq::storage::TFileStorage storage;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "nq-form-data: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    std::string name = argv[i];
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    storage.AddFile(name, std::move(data));
  }
  std::vector<std::uint8_t> container;
  storage.WriteStoredData(container);
  const std::vector<std::uint8_t> framed = nq::storage::FrameStoredData(container);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(framed.data()), static_cast<std::streamsize>(framed.size()));
  if (!out) {
    std::cerr << "nq-form-data: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
