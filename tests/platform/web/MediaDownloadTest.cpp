// The decoding download handlers against bundles and media served over loopback.
#include "platform/assets/AssetFixtures.h"  // tests/platform/assets: PNG and WAV makers
#include "platform/assets/BundleWriter.h"
#include "platform/web/MediaDownloadHandlers.h"
#include "platform/web/Transport.h"
#include "platform/web/WebRequest.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace platform::web;

namespace {

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

template <class Handler>
std::unique_ptr<WebRequest> Fetch(const std::string& url, std::unique_ptr<Handler> handler) {
  auto request = std::make_unique<WebRequest>(url);
  request->SetDownloadHandler(std::move(handler));
  request->Send();
  EXPECT_TRUE(PumpUntil([&] { return request->IsDone(); }));
  return request;
}

class MediaDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::assets::BundleWriter writer;
    writer.AddText("Assets/Config/a.txt", "hello from a bundle");
    writer.AddTexture("Assets/UI/icon.png", assets_test::PngHeader(64, 32));
    server.Serve("/ui.bundle", AsString(writer.ToBytes()));
    server.Serve("/icon.png", AsString(assets_test::PngHeader(640, 480)));
    server.Serve("/click.wav", AsString(assets_test::Wav(2, 22050, 16, 44100)));
    server.Serve("/junk", "this is no media at all");
  }
  vestra::test::TestServer server;
};

}  // namespace

TEST_F(MediaDownloadTest, BundleFromTheWeb) {
  auto request = Fetch(server.Url("/ui.bundle"), std::make_unique<BundleDownloadHandler>(server.Url("/ui.bundle")));
  EXPECT_EQ(request->error(), "");
  auto bundle = request->downloadHandler<BundleDownloadHandler>()->bundle();
  ASSERT_TRUE(bundle);
  const auto* entry = bundle->Find("a.txt");
  ASSERT_NE(entry, nullptr);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(bundle->Read(*entry, bytes, error)) << error;
  EXPECT_EQ(AsString(bytes), "hello from a bundle");
}

TEST_F(MediaDownloadTest, TextureAndAudioFromTheWeb) {
  auto texture = Fetch(server.Url("/icon.png"), std::make_unique<TextureDownloadHandler>());
  EXPECT_EQ(texture->error(), "");
  auto* t = texture->downloadHandler<TextureDownloadHandler>();
  EXPECT_TRUE(t->isValid());
  EXPECT_EQ(t->width(), 640u);
  EXPECT_EQ(t->height(), 480u);

  auto audio = Fetch(server.Url("/click.wav"), std::make_unique<AudioDownloadHandler>());
  EXPECT_EQ(audio->error(), "");
  auto* a = audio->downloadHandler<AudioDownloadHandler>();
  EXPECT_TRUE(a->isValid());
  EXPECT_EQ(a->info().channels, 2);
  EXPECT_EQ(a->info().frequency, 22050u);
  EXPECT_DOUBLE_EQ(a->info().length(), 2.0);
}

TEST_F(MediaDownloadTest, WrongBytesOrFailedTransfersGiveNoMedia) {
  auto bundle = Fetch(server.Url("/junk"), std::make_unique<BundleDownloadHandler>(server.Url("/junk")));
  EXPECT_NE(bundle->error().find("Bundle download: " + server.Url("/junk")), std::string::npos) << bundle->error();
  EXPECT_FALSE(bundle->downloadHandler<BundleDownloadHandler>()->bundle());

  auto texture = Fetch(server.Url("/junk"), std::make_unique<TextureDownloadHandler>());
  EXPECT_EQ(texture->error(), "Texture download: not a PNG image (bad signature)");
  EXPECT_FALSE(texture->downloadHandler<TextureDownloadHandler>()->isValid());

  auto audio = Fetch(server.Url("/junk"), std::make_unique<AudioDownloadHandler>());
  EXPECT_EQ(audio->error(), "Audio download: not a WAV file (no RIFF/WAVE header)");

  auto missing = Fetch(server.Url("/missing.bundle"), std::make_unique<BundleDownloadHandler>());
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");  // the transfer's error, not a decoding one
}
