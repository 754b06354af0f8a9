// The resource server of `vestra serve`: files below its root, byte ranges, and nothing outside
// the root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/TempDir.h"
#include "vestra/tools/Serve.h"

namespace {

TEST(ServeTest, ServesFilesAndRangesBelowTheRootOnly) {
  vestra::test::TempDir dir;
  vestra::test::WriteFile(dir / "root/hot/DLC/Linux/ver", "0123456789");
  vestra::test::WriteFile(dir / "secret.txt", "not served");
  vestra::tools::FileServer server((dir / "root").string());
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  httplib::Client client("127.0.0.1", server.port());

  auto whole = client.Get("/hot/DLC/Linux/ver");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");

  auto rest = client.Get("/hot/DLC/Linux/ver", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_EQ(rest->body, "456789");
  EXPECT_EQ(rest->get_header_value("Content-Range"), "bytes 4-9/10");

  struct Case { const char* path; int status; };
  for (Case c : {Case{"/hot/DLC/Linux/missing", 404}, Case{"/../secret.txt", 404}, Case{"/hot/../../secret.txt", 404},
                 Case{"/%2e%2e/secret.txt", 404}, Case{"/hot/%2E%2E/%2E%2E/secret.txt", 404}}) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body.find("not served"), std::string::npos) << c.path;
  }
  auto post = client.Post("/hot/DLC/Linux/ver", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

TEST(ServeTest, AMissingRootIsAClearError) {
  vestra::test::TempDir dir;
  try {
    vestra::tools::FileServer server((dir / "nothing").string());
    FAIL() << "a missing root was served";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is not a directory"), std::string::npos) << e.what();
  }
}

// A port is one server's: a second server on it is refused with a message that says so, never
// shares it; ports outside 0-65535 are refused before anything is bound.
TEST(ServeTest, APortInUseOrOutOfRangeIsRefused) {
  vestra::test::TempDir dir;
  std::filesystem::create_directories(dir / "root");
  vestra::tools::FileServer first((dir / "root").string());
  try {
    vestra::tools::FileServer second((dir / "root").string(), first.port());
    FAIL() << "two servers listen on port " << first.port();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("port " + std::to_string(first.port()) + " is already in use"), std::string::npos)
        << e.what();
  }
  for (int port : {-1, 65536, 99999}) {
    SCOPED_TRACE(port);
    EXPECT_THROW(vestra::tools::FileServer((dir / "root").string(), port), std::invalid_argument);
  }
}

TEST(ServeTest, EachRequestIsOneAccessLogLine) {
  vestra::test::TempDir dir;
  vestra::test::WriteFile(dir / "root/ver", "0123456789");
  std::mutex lock;
  std::vector<std::string> lines;
  {
    vestra::tools::FileServer server((dir / "root").string(), 0, [&](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(line);
    });
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_TRUE(client.Get("/ver"));
    ASSERT_TRUE(client.Get("/ver", {{"Range", "bytes=4-"}}));
    ASSERT_TRUE(client.Get("/missing"));
    ASSERT_TRUE(client.Head("/ver"));
  }
  // The server writes a request's line after its answer has gone out, on the thread that served
  // it, so lines of requests that follow one another may come in either order.
  EXPECT_THAT(lines, testing::UnorderedElementsAre("GET /ver - 200 10", "GET /ver bytes=4- 206 6", "GET /missing - 404 0",
                                                   "HEAD /ver - 200 0"));
}

}  // namespace
