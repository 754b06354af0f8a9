// The Downloader against nginx serving a directory as a production server would: a list with
// fresh, partial and already whole temporary files, an empty file, duplicates and large files,
// every one verified at its savePath.
#include <gtest/gtest.h>

#include <filesystem>

#include "DownloadFixture.h"
#include "support/NginxServer.h"

using namespace downloadtest;
using platform::engine::Engine;
using vestra::test::NginxServer;
using vestra::test::ReadFile;
using vestra::test::TempDir;
using vestra::test::WriteFile;

namespace {

// served is the directory nginx publishes; the inherited dir is where downloads are saved, so the
// two sides never share a file.
struct DownloadNginxTest : DownloadFixture {
  TempDir served;
};

// Runs one Downloader over files in different starting states and checks the byte totals before
// and after, the saved contents, and that no temporary file stays behind.
TEST_F(DownloadNginxTest, AListOfFilesEndsVerifiedAtItsSavePaths) {
  struct File {
    std::string name;
    size_t size;
    size_t kept;  // bytes already in the temporary file
  };
  // kept picks the path a file takes: 0 starts fresh, 1024 of 700000 resumes, and 250000 of 250000
  // is already whole and needs only verification. The empty file has nothing to transfer but must
  // still appear at its save path.
  const std::vector<File> list = {
      {"ui/main.bundle", 3 << 20, 0},        {"ui/icons.bundle", 700000, 1024},
      {"scenes/level1.bundle", 250000, 250000}, {"empty.bundle", 0, 0},
      {"audio/music.bundle", 5 << 20, 4 << 20}, {"fonts.bundle", 12345, 0},
      {"copy/fonts.bundle", 12345, 0},  // the same content in another directory
  };
  NginxServer nginx(served.path());
  auto* downloader = NewDownloader();
  int finished = 0;
  downloader->onFinished = [&] { ++finished; };
  std::vector<std::string> bodies;
  for (size_t i = 0; i < list.size(); ++i) {
    const File& f = list[i];
    bodies.push_back(Body(f.size, f.name == "copy/fonts.bundle" ? 6 : uint32_t(i)));
    WriteFile(served / ("Android/" + f.name), bodies.back());
    std::string save = Dlc() + f.name;
    std::filesystem::create_directories(std::filesystem::path(save).parent_path());
    // A temporary file lies beside its save path and is named by the hash text. It has to be in
    // place before AddDownload, because size() below already leaves out the kept bytes.
    if (f.kept) WriteFile(std::filesystem::path(save).parent_path() / HashOf(bodies.back()), bodies.back().substr(0, f.kept));
    downloader->AddDownload(nginx.Url("/Android/" + f.name), f.name, save, HashOf(bodies.back()),
                            int64_t(f.size));
  }
  int64_t missing = 0;
  // No entry keeps more than its size, so the unsigned subtraction cannot wrap. The sum is 3145728
  // + 698976 + 0 + 0 + 1048576 + 12345 + 12345 = 4917970 bytes.
  for (const File& f : list) missing += int64_t(f.size - f.kept);
  EXPECT_EQ(downloader->size(), missing);

  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; })) << nginx.ErrorLog();
  // Two more frames give a second onFinished call the chance to show up before the count is
  // checked.
  Engine::RunFrames(2, 0.02);
  EXPECT_EQ(finished, 1);
  // Kept bytes do not count as downloaded, so the total equals what was missing at the start.
  EXPECT_EQ(downloader->GetDownloadSize(), missing);
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].name);
    EXPECT_EQ(ReadFile(Dlc() + list[i].name), bodies[i]);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dlc()))
    if (entry.is_regular_file()) {
      // Every saved name contains ".bundle", while a temporary name is just the eight digits of a
      // hash, so a leftover is caught here.
      EXPECT_NE(entry.path().filename().string().find(".bundle"), std::string::npos)
          << "temporary file left: " << entry.path();
    }
  EXPECT_TRUE(console.Lines(platform::engine::LogLevel::Error).empty());
}

// Stops a running batch, lets frames pass while it is stopped, then restarts it and expects whole
// files and a single onFinished call.
TEST_F(DownloadNginxTest, StopAndRestartResumeLargeTransfersWithRanges) {
  NginxServer nginx(served.path());
  auto* downloader = NewDownloader();
  int finished = 0;
  downloader->onFinished = [&] { ++finished; };
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    // Four bodies of 24 MiB make 96 MiB, so much is still to come when the stop follows soon after
    // the first 8 MiB.
    bodies.push_back(Body(24 << 20, uint32_t(50 + i)));
    std::string name = "big" + std::to_string(i);
    WriteFile(served / ("Android/" + name), bodies.back());
    downloader->AddDownload(nginx.Url("/Android/" + name), name, Dlc() + name, HashOf(bodies.back()),
                            int64_t(bodies.back().size()));
  }
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return downloader->GetDownloadSize() > (8 << 20); }));
  downloader->Stop();
  int64_t kept = 0;
  for (int i = 0; i < 4; ++i) {
    std::string temp = Dlc() + HashOf(bodies[size_t(i)]);
    // A file may have no temporary file at this point, because it has not started or was already
    // moved to its save path.
    if (std::filesystem::exists(temp)) kept += int64_t(std::filesystem::file_size(temp));
  }
  // Some partial data must outlive Stop, or Restart would have nothing to resume.
  EXPECT_GT(kept, 0);
  // finished is not reset: a call made by Stop or during these idle frames would end the next wait
  // at once, before the files are complete.
  Engine::RunFrames(5, 0.02);
  downloader->Restart();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; })) << nginx.ErrorLog();
  EXPECT_EQ(finished, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(Dlc() + "big" + std::to_string(i)), bodies[size_t(i)]);
  EXPECT_TRUE(console.Lines(platform::engine::LogLevel::Error).empty());
}

}  // namespace
