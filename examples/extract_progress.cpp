// Extracts every entry of an archive into a folder, showing the progress.
//   extract_progress ARCHIVE FOLDER [PASSWORD]
#include <iostream>
#include <nq/archive.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: extract_progress ARCHIVE FOLDER [PASSWORD]\n";
    return 2;
  }
  try {
    nq::Archive zip = nq::Archive::open(argv[1]);
    if (argc > 3) zip.set_passwords({argv[3]});
    zip.set_progress([](std::string_view entry, int entryPercent, int totalPercent) {
      std::cerr << "\r" << totalPercent << "% " << entry << " (" << entryPercent << "%)   ";
      return true;  // false would cancel
    });
    const std::size_t files = zip.extract_all(argv[2]);
    std::cerr << "\n";
    std::cout << files << " files extracted\n";
  } catch (const nq::Error& e) {
    std::cerr << "\n" << e.what() << " (message " << e.code() << ")\n";
    return 1;
  }
}
