/*
 * Reads a file through two cached windows. Read takes each piece from the window holding
 * position_, filling one through WindowAtPosition when none does, or sends large reads at unheld
 * positions straight to the caller's buffer. ReadFile reads by offset when the stream is a handle
 * stream; otherwise it seeks only when the file pointer, tracked in filePosition_, is not already
 * at the wanted position. Seek mostly just moves position_, so the file is touched only when data
 * is read.
 */
#include "engine/buffered_read_stream.h"

#include <algorithm>
#include <cstring>

namespace nq::engine {

// handle_ is null for any stream that is not a THandleStream32, which sends ReadFile down the
// seek-and-read path.
TBufferedReadStream::TBufferedReadStream(std::unique_ptr<codecs::TStream32> file)
    : file_(std::move(file)), handle_(dynamic_cast<codecs::THandleStream32*>(file_.get())) {
  position_ = file_->Position();
  filePosition_ = position_;
}

std::unique_ptr<TBufferedReadStream> TBufferedReadStream::Open(std::string_view fileName,
                                                               std::uint16_t mode) {
  auto file = std::make_unique<codecs::TFileStream32>(fileName, mode);
  if (file->Handle == os::kInvalidHandle) return nullptr;
  return std::make_unique<TBufferedReadStream>(std::move(file));
}

std::int32_t TBufferedReadStream::Read(void* buffer, std::uint32_t count) {
  // Capped so the count returned fits the int32 result.
  count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    // A short direct read still counts what arrived; 0 ends the loop and Read returns the partial
    // count.
    if (count - done >= kDirectRead && !Holds(position_)) {
      const std::uint32_t n = ReadFile(position_, out + done, count - done);
      done += n;
      position_ += n;
      if (n == 0) break;
      continue;
    }
    // Passing what is still wanted lets one fill cover a medium read: 10000 bytes far from both
    // windows fill max(512, min(10000, 262144)) = 10000 bytes.
    Window* w = WindowAtPosition(count - done);
    if (w == nullptr) break;
    const auto offset = static_cast<std::uint32_t>(position_ - w->Start);
    const std::uint32_t n = std::min(count - done, w->Length - offset);
    std::memcpy(out + done, w->Bytes.data() + offset, n);
    done += n;
    position_ += n;
  }
  return static_cast<std::int32_t>(done);
}

TBufferedReadStream::Window* TBufferedReadStream::WindowAtPosition(std::uint32_t wanted) {
  ++uses_;
  for (Window& w : windows_) {
    if (w.Length > 0 && position_ >= w.Start && position_ < w.End()) {
      w.LastUse = uses_;
      return &w;
    }
  }
  // Reading on at (or a few bytes past) a window's end continues that window with a larger
  // fill; anything else replaces the window unused longest with a small one, so that peeking
  // at headers far apart does not read the data between them.
  Window* target = nullptr;
  std::uint32_t fill = kFirstFill;
  for (Window& w : windows_) {
    if (w.Length > 0 && position_ >= w.End() && position_ - w.End() <= kNearGap) {
      target = &w;
      // Each continuation doubles the previous fill, 512, 1024, 2048 and so on up to kWindowSize;
      // the fill starts at position_, so a gap of up to kNearGap is skipped, not read.
      fill = std::min(kWindowSize, std::max(w.LastFill, kFirstFill) * 2);
      break;
    }
  }
  if (target == nullptr) {
    target = &*std::min_element(windows_.begin(), windows_.end(),
                                [](const Window& a, const Window& b) { return a.LastUse < b.LastUse; });
  }
  fill = std::max(fill, std::min(wanted, kWindowSize));
  Fill(*target, position_, fill);
  // Length 0 means the end of the file or a failed read; Read then stops with what it has.
  if (target->Length == 0) return nullptr;
  target->LastUse = uses_;
  return target;
}

bool TBufferedReadStream::Holds(std::int64_t position) const {
  return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
    return w.Length > 0 && position >= w.Start && position < w.End();
  });
}

std::uint32_t TBufferedReadStream::ReadFile(std::int64_t at, std::uint8_t* buffer, std::uint32_t count) {
  if (handle_) {
    // One call whatever the position: no seek before it (the file pointer stays unused).
    filePosition_ = -1;
    const std::int32_t n = os::FileReadAt(handle_->Handle, at, buffer, count);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  // Sequential fills leave the pointer where the next one starts, so they need no seek; a failed
  // seek marks the pointer unknown.
  if (filePosition_ != at) {
    if (file_->Seek(at, os::soBeginning) != at) {
      filePosition_ = -1;
      return 0;
    }
    filePosition_ = at;
  }
  const std::int32_t n = file_->Read(buffer, count);
  if (n <= 0) return 0;
  filePosition_ += n;
  return static_cast<std::uint32_t>(n);
}

void TBufferedReadStream::Fill(Window& w, std::int64_t at, std::uint32_t size) {
  // Allocated once at full window size, so any later fill fits.
  if (w.Bytes.empty()) w.Bytes.resize(kWindowSize);
  w.Start = at;
  w.LastFill = size;
  w.Length = ReadFile(at, w.Bytes.data(), size);
}

void TBufferedReadStream::Forget() {
  for (Window& w : windows_) w.Length = 0;
}

std::int32_t TBufferedReadStream::Write(const void*, std::uint32_t) { return 0; }

std::int64_t TBufferedReadStream::Seek(std::int64_t offset, int origin) {
  if (origin == os::soEnd) {
    const std::int64_t r = file_->Seek(offset, os::soEnd);
    // Only the file knows its end, so this origin goes to it, and both positions follow the
    // result.
    if (r >= 0) position_ = filePosition_ = r;
    return r;
  }
  const std::int64_t target = origin == os::soCurrent ? position_ + offset : offset;
  if (target < 0) return -1;  // as the file itself refuses it; the position stays
  // Absolute and relative seeks only move position_; the windows stay, so seeking back into one
  // costs no read.
  position_ = target;
  return target;
}

std::int64_t TBufferedReadStream::GetSize() { return file_->GetSize(); }

void TBufferedReadStream::SetSize(std::int64_t newSize) {
  // Windows are dropped, as their bytes may no longer match the file.
  Forget();
  filePosition_ = -1;
  file_->SetSize(newSize);
  position_ = filePosition_ = newSize;
}

}  // namespace nq::engine
