// The fixtures themselves, through a plain HTTP client, so tests that rely on them can trust
// what they serve.
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace vestra::test;

namespace {

// Sends one GET on a fresh client. An empty range sends no Range header. The result is false when
// no response came back, so a test that expects a broken connection checks it before using ->.
httplib::Result Get(const TestServer& server, const std::string& path, const std::string& range = "") {
  httplib::Client client("127.0.0.1", server.port());
  httplib::Headers headers;
  if (!range.empty()) headers.emplace("Range", range);
  return client.Get(path.c_str(), headers);
}

}  // namespace

TEST(TestServerTest, FaultsHitTheGivenNumberOfRequests) {
  TestServer server;
  server.Serve("/f", GeneratedBody(0, 1000));
  // The last value limits the fault to two requests, so the third gets the real body. All three
  // are counted.
  server.SetFault("/f", {Fault::Status500, 0, 2});
  EXPECT_EQ(Get(server, "/f")->status, 500);
  EXPECT_EQ(Get(server, "/f")->status, 500);
  auto third = Get(server, "/f");
  EXPECT_EQ(third->status, 200);
  EXPECT_EQ(third->body, GeneratedBody(0, 1000));
  EXPECT_EQ(server.RequestCount("/f"), 3u);
}

TEST(TestServerTest, WrongBytesChangesExactlyOneByte) {
  TestServer server;
  server.ServeGenerated("/g", 5000);
  server.SetFault("/g", {Fault::WrongBytes, 4000});
  auto whole = Get(server, "/g");
  ASSERT_TRUE(whole);
  std::string expected = GeneratedBody(0, 5000);
  ASSERT_EQ(whole->body.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    if (i == 4000)
      EXPECT_NE(whole->body[i], expected[i]);
    else
      ASSERT_EQ(whole->body[i], expected[i]) << i;
  // The fault was set without a count, and this second request must still meet it.
  auto ranged = Get(server, "/g", "bytes=3990-4009");  // the offset is of the whole body
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->get_header_value("Content-Range"), "bytes 3990-4009/5000");
  // The slice starts at 3990, so its index 10 is offset 3990 + 10 = 4000 of the whole body.
  EXPECT_NE(ranged->body[10], expected[4000]);
  EXPECT_EQ(server.Requests("/g").back().range, "bytes=3990-4009");
}

TEST(TestServerTest, ServesADirectoryWithoutLeavingIt) {
  TempDir dir;
  dir.Write("root/Android/ver", "list");
  // The file really exists beside root, so the 404s below show a refusal and not a missing file.
  dir.Write("secret", "outside");
  TestServer server;
  server.ServeDirectory(dir / "root");
  EXPECT_EQ(Get(server, "/Android/ver")->body, "list");
  EXPECT_EQ(Get(server, "/Android/ver", "bytes=1-")->body, "ist");
  EXPECT_EQ(Get(server, "/Android/missing")->status, 404);
  EXPECT_EQ(Get(server, "/../secret")->status, 404);
  EXPECT_EQ(Get(server, "/Android/../../secret")->status, 404);
}

TEST(TestServerTest, BrokenResponsesEndEarly) {
  TestServer server;
  server.ServeGenerated("/g", 100000);
  server.SetFault("/g", {Fault::DropMidBody, 3000, 1});
  auto dropped = Get(server, "/g");
  // Both outcomes pass: no result at all, or a body that is too short.
  EXPECT_FALSE(dropped && dropped->body.size() == 100000);
  // Read before the next request, while the dropped response is the only one sent.
  EXPECT_EQ(server.BytesSent("/g"), 3000u);
  EXPECT_EQ(Get(server, "/g")->body.size(), 100000u);
}
