// make-string-table OUT.rc: writes the engine's message texts as a resource string table
// (language 1033), so that each message code is also the identifier of its English text.
#include <cstdio>
#include <string>

#include "engine/engine_messages.h"

namespace {

std::string Quote(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') out += "\"\"";
    else if (*p == '\\') out += "\\\\";
    else if (*p == '\n') out += "\\n";
    else out += *p;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-string-table OUT.rc\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "make-string-table: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(f, "// The engine's message texts, made by make-string-table.\n");
  std::fprintf(f, "LANGUAGE 0x09, 0x01\nSTRINGTABLE\nBEGIN\n");
  for (const auto& entry : nq::engine::MessageTable())
    std::fprintf(f, "  %d, %s\n", entry.code, Quote(entry.text).c_str());
  std::fprintf(f, "END\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
