// The decoding download handlers against bundles and media served over loopback.
#include "tests/platform/assets/AssetFixtures.h"  // tests/platform/assets: PNG and WAV makers
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/web/MediaDownloadHandlers.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/platform/web/WebRequest.h"
#include "tests/support/FreshState.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace platform::web;

namespace {

// Copies by range, so zero bytes inside a PNG or a bundle survive; the test server takes its
// bodies as strings.
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Moves the handler into a new request, sends it and pumps until it ends. The request is returned
// because it owns the handler, through which the tests reach the decoded object. A timeout only
// records a failure, and the unfinished request is still returned.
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
  vestra::test::FreshState fresh;
};

}  // namespace

TEST_F(MediaDownloadTest, BundleFromTheWeb) {
  auto request = Fetch(server.Url("/ui.bundle"), std::make_unique<BundleDownloadHandler>(server.Url("/ui.bundle")));
  EXPECT_EQ(request->error(), "");
  auto* handler = request->downloadHandler<BundleDownloadHandler>();
  platform::assets::Bundle* bundle = handler->bundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(handler->bundle(), bundle);  // one object per download
  auto* text = bundle->LoadAsset<platform::assets::TextAsset>("a.txt").value_or(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "hello from a bundle");
  auto* icon = bundle->LoadAsset<platform::assets::Texture2D>("icon.png").value_or(nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width(), 64u);
  request.reset();  // the bundle belongs to the caller, not to the request
  EXPECT_TRUE(platform::engine::Ref<platform::assets::Bundle>(bundle));
  bundle->Unload(true);
}

// Checks both the decoded properties and, for the texture, that the file's bytes are kept exactly
// as they were received.
TEST_F(MediaDownloadTest, TextureAndAudioFromTheWeb) {
  auto texture = Fetch(server.Url("/icon.png"), std::make_unique<TextureDownloadHandler>());
  EXPECT_EQ(texture->error(), "");
  auto* t = texture->downloadHandler<TextureDownloadHandler>();
  ASSERT_NE(t->texture(), nullptr);
  EXPECT_EQ(t->texture()->width(), 640u);
  EXPECT_EQ(t->texture()->height(), 480u);
  EXPECT_EQ(t->texture()->encodedBytes(), assets_test::PngHeader(640, 480));

  auto audio = Fetch(server.Url("/click.wav"), std::make_unique<AudioDownloadHandler>());
  EXPECT_EQ(audio->error(), "");
  auto* a = audio->downloadHandler<AudioDownloadHandler>();
  platform::assets::AudioClip* clip = a->audioClip();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 22050u);
  EXPECT_DOUBLE_EQ(clip->length(), 2.0);
  // The handler handed out this clip earlier. After the clip is destroyed it has to answer null,
  // neither returning the old pointer nor decoding the data a second time.
  platform::engine::DestroyImmediate(clip);
  EXPECT_EQ(a->audioClip(), nullptr);  // destroyed by its owner: not made again
}

// The junk is served with success, so its errors come from decoding and name the kind of download.
// The missing file fails in the transfer itself. A handler whose data could not be decoded gives
// null, so callers have to check the object before using it.
TEST_F(MediaDownloadTest, WrongBytesOrFailedTransfersGiveNoMedia) {
  auto bundle = Fetch(server.Url("/junk"), std::make_unique<BundleDownloadHandler>(server.Url("/junk")));
  // The URL in this message is the one given to the handler's constructor; only this part of the
  // text is compared.
  EXPECT_NE(bundle->error().find("Bundle download: " + server.Url("/junk")), std::string::npos) << bundle->error();
  EXPECT_EQ(bundle->downloadHandler<BundleDownloadHandler>()->bundle(), nullptr);

  auto texture = Fetch(server.Url("/junk"), std::make_unique<TextureDownloadHandler>());
  EXPECT_EQ(texture->error(), "Texture download: not a PNG image (bad signature)");
  EXPECT_EQ(texture->downloadHandler<TextureDownloadHandler>()->texture(), nullptr);

  auto audio = Fetch(server.Url("/junk"), std::make_unique<AudioDownloadHandler>());
  EXPECT_EQ(audio->error(), "Audio download: not a WAV file (no RIFF/WAVE header)");
  EXPECT_EQ(audio->downloadHandler<AudioDownloadHandler>()->audioClip(), nullptr);

  auto missing = Fetch(server.Url("/missing.bundle"), std::make_unique<BundleDownloadHandler>());
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");  // the transfer's error, not a decoding one
}
