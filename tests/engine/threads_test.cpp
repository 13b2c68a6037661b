// Runs with worker threads tell the host exactly what a run on one thread tells it: the same
// events with the same arguments in the same order, the same result and the same files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codecs/deflate/test_deflate.h"
#include "codecs/checksum/crc32.h"
#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Text-like: repeats for the matches, noise for the literals.
    s[i] = static_cast<char>((i % 97 < 60) ? "abcdefgh"[(i / 7) % 8] : 'a' + ((x >> 16) % 26));
  }
  return s;
}

ZipEntrySpec Deflated(const std::string& name, const std::string& plain) {
  ZipEntrySpec e;
  e.name = name;
  const std::vector<std::uint8_t> raw =
      codecs::testing::FixedDeflate(std::vector<std::uint8_t>(plain.begin(), plain.end()));
  e.data.assign(raw.begin(), raw.end());
  e.method = 8;
  e.unpackedOverride = static_cast<std::uint32_t>(plain.size());
  e.crcOverride = codecs::Crc32Of(plain.data(), plain.size());
  return e;
}

// A tree with what a run meets: folders, stored and deflated files, a data descriptor, an
// encrypted entry, a damaged entry, the same name twice, a file where a later entry needs a
// folder, and an entry large enough for the write pipe.
// Every file of Tree() that a run writes (what stands in the way of a second run).
std::vector<std::string> TreeFiles() {
  std::vector<std::string> files = {"docs/big.txt", "docs/descriptor.txt", "docs/damaged.txt", "huge.bin", "last.txt"};
  for (int i = 0; i < 12; ++i) files.push_back("docs/note" + std::to_string(i) + ".txt");
  for (int i = 0; i < 20; ++i) files.push_back("src/f" + std::to_string(i) + ".c");
  return files;
}

ZipBuilder Tree() {
  ZipBuilder zip;
  zip.Folder("docs/");
  for (int i = 0; i < 12; ++i) zip.File("docs/note" + std::to_string(i) + ".txt", Pattern(100 + 37 * i, i));
  zip.Add(Deflated("docs/big.txt", Pattern(300000, 7)));
  ZipEntrySpec descriptor;
  descriptor.name = "docs/descriptor.txt";
  descriptor.data = Pattern(5000, 8);
  descriptor.dataDescriptor = true;
  zip.Add(descriptor);
  ZipEntrySpec damaged = Deflated("docs/damaged.txt", Pattern(70000, 9));
  damaged.crcOverride = 0x12345678;
  zip.Add(damaged);
  ZipEntrySpec secret;
  secret.name = "secret.txt";
  secret.data = "only with the password";
  secret.password = "pw";
  zip.Add(secret);
  zip.File("docs/note3.txt", "the second note3 replaces the first");
  zip.File("clash", "a file first");
  zip.File("clash/inner.txt", "then a folder of the same name");
  zip.Folder("empty/");
  for (int i = 0; i < 20; ++i) zip.Add(Deflated("src/f" + std::to_string(i) + ".c", Pattern(2000 + 500 * i, 20 + i)));
  zip.Add(Deflated("huge.bin", Pattern(3 << 20, 99)));
  zip.File("last.txt", "the end");
  return zip;
}

class ThreadsTest : public UnZipTest {
 protected:
  // Every event of a run as text, the result last.
  std::vector<std::string> Run(int threads, const std::function<void(TUnZip&)>& setup = {}) {
    std::vector<std::string> log;
    unzip_.Threads = threads;
    unzip_.Passwords = {"pw"};
    unzip_.OnProgress = [&](TUnZip& u, std::uint8_t f, std::uint8_t a) {
      log.push_back("progress " + u.StoredName() + " " + std::to_string(f) + " " + std::to_string(a));
    };
    unzip_.OnEnd = [&](TUnZip& u, const std::string& file, bool ok) {
      log.push_back("end " + file + " " + (ok ? "ok" : "fail") + " count " + std::to_string(u.Count()));
    };
    unzip_.OnError = [&](TUnZip&, const std::string& f, const std::string& x, const std::string& v, int code) {
      log.push_back("error " + f + "|" + x + "|" + v + "|" + std::to_string(code));
    };
    if (setup) setup(unzip_);
    log.push_back("result " + std::to_string(unzip_.Extract()));
    return log;
  }

  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (auto& p : fs::recursive_directory_iterator(root_ / "out"))
      files[Utf8Of(fs::relative(p.path(), root_ / "out"))] = p.is_regular_file() ? ReadNative(p.path()) : "<dir>";
    return files;
  }

  void ClearOut() {
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
  }
};

TEST_F(ThreadsTest, EventsResultAndFilesMatchOneThread) {
  struct Setup {
    const char* name;
    std::function<void(TUnZip&)> apply;
    std::vector<std::string> before;  // files present before each run
  };
  const std::vector<Setup> setups = {
      {"plain", {}, {}},
      {"files in the way", {}, {"docs/note5.txt", "src/f4.c", "huge.bin", "last.txt"}},
      // Replaced beside, once checked: the damaged entry keeps what was there.
      {"every file in the way", {}, TreeFiles()},
      {"stored folders", [](TUnZip& u) { u.CreateStoredDirs = true; }, {}},
      {"overwrite questions",
       [](TUnZip& u) {
         u.ConfirmOverwrites = true;
         u.OnFileExists = [](TUnZip&, const std::string& f, std::string&, TOverwriteMode& m) {
           m = f.ends_with("note5.txt") ? omSkip : omOverwrite;
         };
       },
       {"docs/note5.txt", "docs/note6.txt", "src/f4.c"}},
      {"never overwrite", [](TUnZip& u) { u.OverwriteMode = omSkip; }, {}},
      {"newest date", [](TUnZip& u) { u.DateAttribute = daMaxFileDate; }, {}},
  };
  Use(Tree());
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.name);
    std::map<std::string, std::string> files[2];
    std::vector<std::string> logs[2];
    const int threads[2] = {1, 3};
    for (int k = 0; k < 2; ++k) {
      ClearOut();
      for (const std::string& b : s.before) {
        fs::create_directories((root_ / "out" / b).parent_path());
        std::ofstream(root_ / "out" / b) << "was here";
      }
      logs[k] = Run(threads[k], s.apply);
      files[k] = Files();
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_GT(logs[0].size(), 40u);
  }
}

TEST_F(ThreadsTest, CancelInAnEndEventLeavesWhatOneThreadLeaves) {
  Use(Tree());
  for (const bool inTheWay : {false, true})
  for (const char* at : {"note2.txt", "big.txt", "f7.c"}) {
    SCOPED_TRACE(std::string(at) + (inTheWay ? " over earlier files" : ""));
    std::map<std::string, std::string> files[2];
    std::vector<std::string> logs[2];
    for (int k = 0; k < 2; ++k) {
      ClearOut();
      if (inTheWay) {
        for (const std::string& b : TreeFiles()) {
          fs::create_directories((root_ / "out" / b).parent_path());
          std::ofstream(root_ / "out" / b) << "was here";
        }
      }
      logs[k] = Run(k == 0 ? 1 : 2, [&](TUnZip& u) {
        auto end = u.OnEnd;
        u.OnEnd = [end, at](TUnZip& z, const std::string& f, bool ok) {
          end(z, f, ok);
          if (f.ends_with(at)) z.SetCancel(true);
        };
      });
      files[k] = Files();
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(files[0], files[1]);
    if (inTheWay) EXPECT_EQ(files[1]["last.txt"], "was here");
    else EXPECT_EQ(files[1].count("last.txt"), 0u);
  }
}

TEST_F(ThreadsTest, LargeEntryThroughTheWritePipeMatchesOneThread) {
  const std::string plain = Pattern(5 << 20, 3);
  ZipEntrySpec bad = Deflated("bad.bin", plain);
  bad.crcOverride = 1;
  Use(ZipBuilder().Add(Deflated("good.bin", plain)).Add(bad).File("small.txt", "s"));
  std::vector<std::string> logs[2];
  std::map<std::string, std::string> files[2];
  for (int k = 0; k < 2; ++k) {
    ClearOut();
    // One entry at a time on this thread (a begin event keeps them in order), the large ones
    // writing through the pipe.
    logs[k] = Run(k == 0 ? 1 : 2, [](TUnZip& u) { u.OnBegin = [](TUnZip&, const std::string&, int, bool&) {}; });
    files[k] = Files();
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[1]["good.bin"], plain);
  EXPECT_THAT(logs[1], ::testing::Contains(::testing::HasSubstr("bad.bin fail")));
}

}  // namespace
}  // namespace nq::engine::testing
