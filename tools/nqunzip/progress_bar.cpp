/*
 * Draws a one-line progress display on standard error, a 10-cell bar for the file and a 20-cell
 * bar for the archive, then the entry name; Clear blanks it.
 */
#include "progress_bar.h"

#include <cstdio>

#include "terminal.h"

namespace nq::tools {

namespace {
std::string Bar(std::uint8_t percent, int cells) {
  // Cells are rounded down: 45 percent of 20 cells gives 900/100 = 9 '#' and 11 '.'.
  const int full = percent * cells / 100;
  return "[" + std::string(static_cast<std::size_t>(full), '#') +
         std::string(static_cast<std::size_t>(cells - full), '.') + "]";
}
}  // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {
  if (enabled_) width_ = TerminalWidth();
}

void ProgressBar::Show(const std::string& entry, std::uint8_t byFile, std::uint8_t byArchive) {
  if (!enabled_) return;
  char figures[48];
  std::snprintf(figures, sizeof figures, " %3u%% %s %3u%% ", static_cast<unsigned>(byFile),
                Bar(byArchive, 20).c_str(), static_cast<unsigned>(byArchive));
  std::string line = Bar(byFile, 10) + figures;
  const int room = width_ - 1 - static_cast<int>(line.size());
  // More than 3 columns must remain so that "..." and at least one name character fit.
  if (room > 3) {
    // Keep the end of a long name: it tells the entries apart.
    line += static_cast<int>(entry.size()) <= room
                ? entry
                : "..." + entry.substr(entry.size() - static_cast<std::size_t>(room - 3));
  }
  // An unchanged line is not redrawn, sparing writes to the terminal.
  if (line == last_) return;
  last_ = line;
  std::fprintf(stderr, "\r%-*s", width_ - 1, line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", width_ - 1, "");
  std::fflush(stderr);
  shown_ = false;
  last_.clear();
}

}  // namespace nq::tools
