// Small operations on paths in the system's Windows form ("C:\Dir\File"), as the engine
// computes them; none of them touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace nq::engine {

// S unchanged when empty or already ending in "\"; otherwise S + "\".
std::string AppendDirTail(std::string_view s);

// The folder part of S without its trailing "\", except that a drive root keeps it ("C:\x"
// gives "C:\", "dir\sub\a.txt" gives "dir\sub"); empty for a bare name.
std::string ExtractDirPart(std::string_view s);

// Everything up to and including the last "\" (empty when there is none).
std::string FolderWithTail(std::string_view s);

// What follows the last "\" (the whole string when there is none; empty for "dir\").
std::string NamePart(std::string_view s);

// Case-insensitive equality for ASCII letters; every other byte compares exactly.
bool SameTextAscii(std::string_view a, std::string_view b);

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace nq::engine
