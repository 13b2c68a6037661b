// EntryStream: the engine pushes an entry's data out block by block; the stream turns that into
// pulls by decoding on a helper thread into a bounded queue.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "api/archive_impl.h"
#include "api/engine_run.h"
#include "nq/archive.h"

namespace nq {

struct EntryStream::Impl {
  static constexpr std::size_t kQueueLimit = 4 << 20;  // decoded bytes waiting to be read

  Entry entry;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::byte>> blocks;
  std::size_t queued = 0;
  std::size_t frontUsed = 0;  // bytes of blocks.front() already read
  bool done = false;
  bool stop = false;
  std::exception_ptr failure;
  std::thread worker;

  void Decode(api::ArchiveAccess access, std::size_t occurrence) {
    std::exception_ptr error;
    try {
      api::EngineRun run(access);
      run.SelectOne(entry.name, occurrence);
      bool stopped = false;
      run.ToSink([&](std::span<const std::byte> data) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || queued < kQueueLimit; });
        if (stop) {
          if (!stopped) run.Cancel();
          stopped = true;
          return true;
        }
        blocks.emplace_back(data.begin(), data.end());
        queued += data.size();
        changed.notify_all();
        return true;
      });
      run.Run();
      if (!stopped) run.Check(true);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    failure = error;
    done = true;
    changed.notify_all();
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
  }
};

EntryStream::EntryStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

const Entry& EntryStream::entry() const { return impl_->entry; }

std::size_t EntryStream::read(std::span<std::byte> buffer) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return !s.blocks.empty() || s.done; });
  if (s.blocks.empty()) {
    if (s.failure) std::rethrow_exception(s.failure);
    return 0;
  }
  std::size_t copied = 0;
  while (copied < buffer.size() && !s.blocks.empty()) {
    std::vector<std::byte>& front = s.blocks.front();
    const std::size_t n = std::min(buffer.size() - copied, front.size() - s.frontUsed);
    std::memcpy(buffer.data() + copied, front.data() + s.frontUsed, n);
    copied += n;
    s.frontUsed += n;
    if (s.frontUsed == front.size()) {
      s.queued -= front.size();
      s.blocks.pop_front();
      s.frontUsed = 0;
    }
  }
  s.changed.notify_all();
  return copied;
}

EntryStream Archive::open_entry(std::string_view name) {
  const auto index = impl_->table.Find(name, false);
  if (!index) api::Throw(ErrorKind::no_such_entry, 27002, std::string(name));
  auto stream = std::make_unique<EntryStream::Impl>();
  stream->entry = impl_->table.Get(*index);
  EntryStream::Impl* s = stream.get();
  s->worker = std::thread([s, access = impl_->access, occurrence = impl_->table.Occurrence(*index)]() mutable {
    s->Decode(std::move(access), occurrence);
  });
  return EntryStream(std::move(stream));
}

}  // namespace nq
