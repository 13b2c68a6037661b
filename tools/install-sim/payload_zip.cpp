// Writes the payload archive from a folder tree (see archive/zip_writer.h). The password
// is read from a file so that it never appears on a command line or in the build's output.
//
//   nq-payload-zip OUT.zip PASSWORD_FILE PARENT_DIR TOP_FOLDER
#include <fstream>
#include <iostream>
#include <string>

#include "archive/zip_writer.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: nq-payload-zip OUT.zip PASSWORD_FILE PARENT_DIR TOP_FOLDER\n";
    return 2;
  }
  std::ifstream pf(argv[2], std::ios::binary);
  std::string password;
  std::getline(pf, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    std::cerr << "nq-payload-zip: the password file is empty\n";
    return 1;
  }
  const auto zip = nq::archive::WriteEncryptedZip(nq::archive::CollectZipEntries(argv[3], argv[4]), password);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  if (!out) {
    std::cerr << "nq-payload-zip: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
