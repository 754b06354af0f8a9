/*
 * Loads assets and bundles over HTTP from a test server that the fixture owns. The first test
 * passes full URLs to Assets and checks which member of the request receives the content for a
 * text, an untyped, an image and a missing download. The second packs a bundle, serves the output
 * directory and lets the manifest, the bundle and the asset come from there. Requests finish while
 * frames run, so results are read after RunUntil.
 */
#include <gtest/gtest.h>

#include "tests/resources/Fixture.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "tests/support/TestServer.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using Tessel::Assets;
using Tessel::LoadState;
using Strings = std::vector<std::string>;

namespace {

class Web : public testing::resources::ResourcesTest {
 protected:
  vestra::test::TestServer server_;
};

// The smallest PNG: signature and an IHDR chunk of a 3x2 image.
std::string TinyPng() {
  const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D',
                               0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace

TEST_F(Web, AssetsByUrlByType) {
  server_.Serve("/a.txt", "hello web");
  server_.Serve("/i.png", TinyPng());
  const std::string url = server_.Url("/a.txt");
  ConsoleCapture capture;
  auto text = Assets::LoadAsset(url, Tessel::TextAssetType());
  // With a null type the content is read from the request's bytes, not from its text or asset.
  auto raw = Assets::LoadAsset(server_.Url("/a.txt?raw"), nullptr);
  auto image = Assets::LoadAsset(server_.Url("/i.png"), Tessel::Texture2DType());
  auto missing = Assets::LoadAsset(server_.Url("/none"), Tessel::TextAssetType());
  EXPECT_EQ(capture.Lines(LogLevel::Error)[0], "资源没有收集打包" + url);  // a URL is no manifest path
  ASSERT_TRUE(dynamic_cast<Tessel::WebAssetRequest*>(text.get()));
  // The call returns before the download is done, so the request is still in its loading state.
  EXPECT_EQ(text->loadState, LoadState::LoadAsset);
  EXPECT_TRUE(RunUntil([&] { return text->isDone() && raw->isDone() && image->isDone() && missing->isDone(); }));
  EXPECT_EQ(text->text, "hello web");
  // A text download fills the request's text and creates no asset object.
  EXPECT_FALSE(text->asset);
  EXPECT_EQ(text->loadState, LoadState::Loaded);
  EXPECT_EQ(std::string(raw->bytes.begin(), raw->bytes.end()), "hello web");
  auto* texture = dynamic_cast<platform::assets::Texture2D*>(image->asset.Get());
  ASSERT_TRUE(texture) << image->error();
  EXPECT_EQ(texture->width(), 3u);
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  image->Unload();
  EXPECT_FALSE(image->asset);
}

TEST_F(Web, BundlesAndTheManifestFromAServer) {
  File("Assets/A/a.txt", "from the web");
  PackAll();
  server_.ServeDirectory(out_);
  // The base path has to point at the server before Initialize, which reads the manifest from
  // there.
  Assets::SetBasePath(server_.Url("/"));
  Assets::SetUpdatePath("");
  Initialize();
  EXPECT_EQ(Assets::index().assetCount(), 1u);
  auto request = Assets::LoadAssetAsync("Assets/A/a.txt", Tessel::TextAssetType());
  // Loading the asset has already started its bundle's request, which is found under the full URL.
  auto bundle = Assets::FindBundleRequest(server_.Url("/assets_a.oriel3d"));
  ASSERT_TRUE(dynamic_cast<Tessel::WebBundleRequest*>(bundle.get()));
  EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
  auto* text = dynamic_cast<platform::assets::TextAsset*>(request->asset.Get());
  ASSERT_TRUE(text) << request->error();
  EXPECT_EQ(text->text(), "from the web");
  EXPECT_TRUE(bundle->loadedBundle());
  EXPECT_EQ(bundle->loadState, LoadState::LoadBundle);  // web bundles are never "Loaded"

  // A download that is no bundle.
  server_.Serve("/junk.oriel3d", "not a bundle");
  // This name came to the server after the manifest was read; it is joined to the base path, as
  // the URL in the error shows.
  auto junk = Assets::LoadBundleAsync("junk.oriel3d");
  EXPECT_TRUE(RunUntil([&] { return junk->isDone(); }));
  EXPECT_FALSE(junk->loadedBundle());
  EXPECT_EQ(junk->error(), "unable to load sheaf:" + server_.Url("/junk.oriel3d"));
}
