// nginx with the shipped site configuration (deploy/nginx/vestra.conf.template): what it answers
// (types, ranges, caching rules), and the Downloader against it with a list of fresh, partial
// and already whole temporary files, an empty file, duplicates and large files, every one
// verified at its savePath.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/updater/DownloadFixture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCertificate.h"

using namespace downloadtest;
using platform::engine::Engine;
using vestra::test::NginxServer;
using vestra::test::ReadFile;
using vestra::test::TempDir;
using vestra::test::WriteFile;

namespace {

// Holds the directory that each nginx instance serves. It is separate from the fixture's dir, so a
// file found under Dlc() was either downloaded or planted there by the test itself.
struct DownloadNginxTest : DownloadFixture {
  TempDir served;
};

// What a player, a CDN in front and a person with curl get from the site.
TEST_F(DownloadNginxTest, TheShippedSiteServesBinaryTypesRangesAndTheCachingRules) {
  const std::string dir = "/hot/DLC/Linux/";
  const std::string bundle = Body(10000, 3);
  WriteFile(served / ("hot/DLC/Linux/ver"), "version list bytes");
  WriteFile(served / ("hot/DLC/Linux/ver.sig"), "signature bytes");
  WriteFile(served / ("hot/DLC/Linux/res"), bundle);
  WriteFile(served / ("hot/DLC/Linux/assets_ui.oriel3d"), bundle);
  WriteFile(served / ("hot/DLC/Linux/notes.txt"), "a bundle may be named anything");
  // This file does exist, so the 404 expected for it below shows that the site hides the dot
  // directory. The 404 for the Android list comes from a path that was not written at all.
  WriteFile(served / ("hot/DLC/.Linux.vestra-pack-Ab12Cd/ver"), "a pack under way");
  NginxServer nginx(served.path());
  // 31536000 seconds are 365 days (365 * 24 * 3600). The rows expect this value where the request
  // names a hash in ?v=, and no-cache for ver even when a query is added.
  const std::string immutable = "public, max-age=31536000, immutable";
  struct Case {
    const char* what;
    std::string method, path;
    httplib::Headers headers;
    int status;
    std::string cacheControl;  // "" = none
    std::string body;          // checked when not empty
  } cases[] = {
      {"the version list", "GET", dir + "ver", {}, 200, "no-cache", "version list bytes"},
      {"its signature", "GET", dir + "ver.sig", {}, 200, "no-cache", "signature bytes"},
      {"the list asked with a query", "GET", dir + "ver?v=1", {}, 200, "no-cache", ""},
      {"a bundle by its hash", "GET", dir + "assets_ui.oriel3d?v=0a1b2c3d", {}, 200, immutable, bundle},
      {"the data file by its hash", "GET", dir + "res?v=0a1b2c3d", {}, 200, immutable, ""},
      {"a bundle without its hash", "GET", dir + "assets_ui.oriel3d", {}, 200, "no-cache", ""},
      {"a text-named bundle", "GET", dir + "notes.txt?v=0a1b2c3d", {}, 200, immutable, ""},
      {"a resumed download", "GET", dir + "res?v=0a1b2c3d", {{"Range", "bytes=9000-"}}, 206, immutable, bundle.substr(9000)},
      // The content of that URL never changes, so neither does this answer.
      {"a range past the end", "GET", dir + "res?v=0a1b2c3d", {{"Range", "bytes=10000-"}}, 416, immutable, ""},
      {"a missing file is not kept", "GET", dir + "gone.oriel3d?v=0a1b2c3d", {}, 404, "", ""},
      {"a missing list", "GET", "/hot/DLC/Android/ver", {}, 404, "no-cache", ""},
      {"a pack under way", "GET", "/hot/DLC/.Linux.vestra-pack-Ab12Cd/ver", {}, 404, "", ""},
      {"no writes", "POST", dir + "ver", {}, 403, "no-cache", ""},
  };
  httplib::Client client("127.0.0.1", nginx.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the GET branch sends c.headers, so a row that needs a Range has to be a GET.
    httplib::Result r = c.method == "POST" ? client.Post(c.path, "x", "text/plain") : client.Get(c.path, c.headers);
    // The result is empty when no HTTP answer arrived, and the checks below dereference it, so
    // this has to be an ASSERT.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status);
    // An absent header reads as an empty string, so a row with "" demands that no Cache-Control is
    // sent.
    EXPECT_EQ(r->get_header_value("Cache-Control"), c.cacheControl);
    // The type must be the binary one even for notes.txt. No Content-Encoding may appear, because
    // ranges, lengths and hashes all count the bytes of the file as it is stored.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
      EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
      EXPECT_FALSE(r->get_header_value("ETag").empty());
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "");
    }
    if (c.status == 206) {
      // The file has 10000 bytes, so "bytes=9000-" ends at index 9999 and carries 1000 bytes, the
      // same as bundle.substr(9000). The text is fixed, so another 206 row with a different range
      // would need its own expectation.
      EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 9000-9999/10000");
    }
    // An empty c.body skips the comparison; it does not demand an empty answer.
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body);
    }
  }
  // A cache that revalidates the list while nothing changed gets a 304 without the body.
  httplib::Result first = client.Get(dir + "ver");
  ASSERT_TRUE(first);
  // Sending back the ETag of the first answer makes the request conditional. The 304 must repeat
  // no-cache, so that a cache keeps revalidating the list.
  httplib::Result again = client.Get(dir + "ver", {{"If-None-Match", first->get_header_value("ETag")}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(nginx.ErrorLog().find("[emerg]"), std::string::npos) << nginx.ErrorLog();
}

TEST_F(DownloadNginxTest, AListOfFilesEndsVerifiedAtItsSavePaths) {
  struct File {
    std::string name;
    size_t size;
    // Must not exceed size: the difference of the two is taken in size_t and would wrap around.
    size_t kept;  // bytes already in the temporary file
  };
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
    // The directory has to exist before the kept bytes can be written into it.
    std::filesystem::create_directories(std::filesystem::path(save).parent_path());
    // A download looks for its partial data in the directory of savePath under the hash text, so
    // the prefix is planted there. With kept at 0 nothing is planted and the transfer starts from
    // byte zero.
    if (f.kept) WriteFile(std::filesystem::path(save).parent_path() / HashOf(bodies.back()), bodies.back().substr(0, f.kept));
    downloader->AddDownload(nginx.Url("/Android/" + f.name), f.name, save, HashOf(bodies.back()),
                            int64_t(f.size));
  }
  // Counts what still has to travel: music.bundle adds 1 MiB (5 MiB less 4 MiB kept), icons.bundle
  // 698976 bytes, and level1.bundle and empty.bundle nothing. The downloader must report this sum
  // as its size before the start, and as the downloaded size at the end, so kept bytes count in
  // neither.
  int64_t missing = 0;
  for (const File& f : list) missing += int64_t(f.size - f.kept);
  EXPECT_EQ(downloader->size(), missing);

  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; })) << nginx.ErrorLog();
  // Two more frames give a repeated onFinished the chance to show up in the count below.
  Engine::RunFrames(2, 0.02);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(downloader->GetDownloadSize(), missing);
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].name);
    EXPECT_EQ(ReadFile(Dlc() + list[i].name), bodies[i]);
  }
  // Temporary files are named by eight hexadecimal digits alone, so a regular file without
  // ".bundle" in its name is a leftover.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dlc()))
    if (entry.is_regular_file()) {
      EXPECT_NE(entry.path().filename().string().find(".bundle"), std::string::npos)
          << "temporary file left: " << entry.path();
    }
  EXPECT_TRUE(console.Lines(platform::engine::LogLevel::Error).empty());
}

TEST_F(DownloadNginxTest, StopAndRestartResumeLargeTransfersWithRanges) {
  NginxServer nginx(served.path());
  auto* downloader = NewDownloader();
  int finished = 0;
  downloader->onFinished = [&] { ++finished; };
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    // Different seeds give different contents and hash texts. The four downloads share one
    // directory, so equal hashes would make them share a temporary file.
    bodies.push_back(Body(24 << 20, uint32_t(50 + i)));
    std::string name = "big" + std::to_string(i);
    WriteFile(served / ("Android/" + name), bodies.back());
    downloader->AddDownload(nginx.Url("/Android/" + name), name, Dlc() + name, HashOf(bodies.back()),
                            int64_t(bodies.back().size()));
  }
  downloader->StartDownload();
  // Stops the wait after a little over 8 MiB of the 96 MiB in total, while most of the data is
  // still to come.
  ASSERT_TRUE(RunUntil([&] { return downloader->GetDownloadSize() > (8 << 20); }));
  downloader->Stop();
  int64_t kept = 0;
  for (int i = 0; i < 4; ++i) {
    std::string temp = Dlc() + HashOf(bodies[size_t(i)]);
    // A download may have no temporary file at this moment, so its existence is checked before its
    // size is read. The sum only has to show that Stop left something to resume from.
    if (std::filesystem::exists(temp)) kept += int64_t(std::filesystem::file_size(temp));
  }
  EXPECT_GT(kept, 0);
  // Frames pass while stopped. If Stop or one of them fired onFinished, the wait after Restart
  // would return at once and the file comparisons would meet unfinished files.
  Engine::RunFrames(5, 0.02);
  downloader->Restart();
  ASSERT_TRUE(RunUntil([&] { return finished > 0; })) << nginx.ErrorLog();
  EXPECT_EQ(finished, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(Dlc() + "big" + std::to_string(i)), bodies[size_t(i)]);
  EXPECT_TRUE(console.Lines(platform::engine::LogLevel::Error).empty());
}

}  // namespace

// Over https (the site with "listen ... ssl http2" and a certificate) the downloads speak HTTP/2
// and share one connection as streams, however many run at once; over plain http they stay
// HTTP/1.1 on a few connections of their own. The origin's access log tells both.
TEST_F(DownloadNginxTest, OverHttpsManyDownloadsShareOneHttp2ConnectionAndPlainHttpStaysHttp11) {
  TempDir certs;
  const auto certificate = vestra::test::TestCertificate::Make(certs.path(), {"IP:127.0.0.1"});
  platform::web::TransportSettings settings = platform::web::GetTransportSettings();
  // The transport settings are not part of the fixture, so this copy is kept to put them back at
  // the end of the test.
  const platform::web::TransportSettings before = settings;
  // The server's own certificate is named as the authority, so that the client accepts it for
  // 127.0.0.1.
  settings.certificateAuthorityFile = certificate.certificateFile.string();
  platform::web::SetTransportSettings(settings);
  constexpr int kFiles = 60;
  struct Case {
    const char* what;
    bool tls;
    const char* protocol;
    size_t minConnections, maxConnections;
  } cases[] = {
      {"https", true, "HTTP/2.0", 1, 1},
      // one request at a time per connection: several (up to maxConnectionsPerHost at once)
      {"plain http", false, "HTTP/1.1", 2, size_t(kFiles)},
  };
  // Body gives the same bytes for the same seed, so the contents are generated again wherever they
  // are needed instead of being stored.
  for (int i = 0; i < kFiles; ++i) WriteFile(served / ("Android/f" + std::to_string(i)), Body(16384, uint32_t(i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the files of the https round, so that those compared after the plain http round were
    // written by that round.
    std::filesystem::remove_all(Dlc());
    NginxServer::Options options;
    options.accessLog = true;
    options.tls = c.tls ? &certificate : nullptr;
    // A new server for each case starts its own access log, which keeps the counts below to one
    // protocol.
    NginxServer nginx(served.path(), options);
    auto* downloader = NewDownloader();
    // Up to 16 transfers overlap, so a single connection in the https case means that they ran as
    // streams on it.
    downloader->maxDownloads = 16;
    int finished = 0;
    downloader->onFinished = [&] { ++finished; };
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string body = Body(16384, uint32_t(i));
      downloader->AddDownload(nginx.Url("/Android/" + name + "?v=" + HashOf(body)), name, Dlc() + name, HashOf(body),
                              int64_t(body.size()));
    }
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return finished > 0; })) << nginx.ErrorLog();
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(Dlc() + "f" + std::to_string(i)), Body(16384, uint32_t(i)));
    // "<connection> <status> <bytes> "<request line>"" per request.
    std::set<std::string> connections;
    size_t requests = 0;
    std::istringstream log(nginx.AccessLog());
    for (std::string line; std::getline(log, line);) {
      ++requests;
      // The text before the first space identifies the connection, and the set drops repeats: 60
      // lines that begin with the same value count as one connection.
      connections.insert(line.substr(0, line.find(' ')));
      // The leading space and the closing quote tie the match to the end of the request line, as
      // in "GET /Android/f0?v=... HTTP/2.0".
      EXPECT_NE(line.find(std::string(" ") + c.protocol + "\""), std::string::npos) << line;
    }
    // Exactly one request per file: a retry or a second fetch would raise the count above 60.
    EXPECT_EQ(requests, size_t(kFiles));
    EXPECT_GE(connections.size(), c.minConnections);
    EXPECT_LE(connections.size(), c.maxConnections);
  }
  platform::web::SetTransportSettings(before);
}
