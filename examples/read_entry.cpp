/*
 * Prints one named entry of an archive to standard output, reporting library errors on standard
 * error.
 */
#include <iostream>
#include <nq/archive.h>

int main(int argc, char** argv) try {
  std::string text = nq::Archive::open(argv[1]).read(argv[2]);
  std::cout << text;
} catch (const nq::Error& e) {
  std::cerr << e.what() << '\n';
  return 1;
}
