/*
 * Exercises the reference list and the request classes directly, without asking Assets to load
 * anything. The reference test takes a Reference through holders being added, destroyed and given
 * back, checking the count as it goes. The progress test feeds fixed inputs through SetBundle into
 * the formula, and the remaining tests load files that do not exist and compare what the requests
 * then report.
 */
#include <gtest/gtest.h>

#include "tests/resources/Fixture.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/resources/Reference.h"

using Tessel::AssetType;
using Tessel::BundleRequest;
using Tessel::LoadState;
using Tessel::Reference;

namespace {

class Requests : public testing::resources::ResourcesTest {};

// A bundle request whose progress and done flag a test sets: the progress formulas are checked
// against exact inputs.
class SetBundle : public BundleRequest {
 public:
  // Load does nothing, so the two values given here hold for the life of the object.
  explicit SetBundle(float p, bool done = false) : p_(p), done_(done) {}
  bool isDone() override { return done_; }
  float progress() override { return p_; }
  void Load() override {}

 private:
  float p_;
  bool done_;
};

}  // namespace

TEST_F(Requests, ReferenceHoldersGiveTheirReferencesBack) {
  auto* x = platform::engine::SceneObject::Create("x");
  auto* y = platform::engine::SceneObject::Create("y");
  Reference r;
  EXPECT_FALSE(r.checkRequires());
  r.Require(x);
  r.Require(x);
  r.Require(y);
  r.Require(nullptr);  // a holder that is already gone
  // Repeated holders are not merged and the null one counts too: 2 for x, 1 for y, 1 for null.
  EXPECT_EQ(r.refCount, 4);
  EXPECT_TRUE(r.checkRequires());
  EXPECT_FALSE(r.IsUnused());  // the none entry gives its reference back
  EXPECT_EQ(r.refCount, 3);
  platform::engine::DestroyImmediate(x);
  // Both entries of the destroyed x go in one call, 3 - 2 = 1, which leaves the one of y.
  EXPECT_FALSE(r.IsUnused());
  EXPECT_EQ(r.refCount, 1);
  EXPECT_EQ(r.requireCount(), 1u);
  r.Dequire(x);  // gone: no entry matches
  EXPECT_EQ(r.refCount, 1);
  r.Dequire(y);
  EXPECT_EQ(r.refCount, 0);
  EXPECT_TRUE(r.checkRequires());  // an empty list goes at the next IsUnused
  EXPECT_TRUE(r.IsUnused());
  EXPECT_FALSE(r.checkRequires());

  Reference counted;
  counted.Retain();
  counted.Release();
  // Release does not stop at zero: 1 - 3 = -2, and a negative count still reads as unused.
  counted.Release();
  counted.Release();
  EXPECT_TRUE(counted.IsUnused());
  EXPECT_EQ(counted.refCount, -2);
  counted.Dequire(y);  // no list: nothing
  EXPECT_EQ(counted.refCount, -2);
}

TEST_F(Requests, BundleAssetProgressFormula) {
  struct Case {
    float bundle;
    std::vector<float> deps;
    // The expected values equal 0.3 times the mean over the bundle and its dependencies: 0.3 *
    // (0.5 + 1 + 0) / 3 = 0.15. Without dependencies the bundle's own progress is the mean.
    float expected;
  } cases[] = {
      {0.5f, {1.0f, 0.0f}, 0.15f},
      {1.0f, {}, 0.3f},
      {0.0f, {}, 0.0f},
  };
  for (const Case& c : cases) {
    Tessel::BundleAssetAsyncRequest request("b");
    request.bundle = std::make_shared<SetBundle>(c.bundle);
    for (float d : c.deps) request.bundle->dependencies.push_back(std::make_shared<SetBundle>(d));
    EXPECT_NEAR(request.progress(), c.expected, 1e-6);
    request.bundle = nullptr;
  }
}

TEST_F(Requests, PlainRequestInRuntimeModeFailsAtOnce) {
  Tessel::AssetRequest request;
  request.url = "Assets/X/a.txt";
  request.Load();
  EXPECT_TRUE(request.isDone());
  EXPECT_EQ(request.progress(), 1.0f);
  EXPECT_EQ(request.error(), "error! file not exist:Assets/X/a.txt");
  // The failure shows in the done flag and the error, while the state stays at Init.
  EXPECT_EQ(request.loadState, LoadState::Init);
}

TEST_F(Requests, BundleAsyncRequestForAMissingFile) {
  Tessel::BundleAsyncRequest request;
  request.url = (dir_.path() / "missing.oriel3d").string();
  request.Load();
  EXPECT_TRUE(RunUntil([&] { return request.isDone(); }));
  EXPECT_EQ(request.error(), "unable to load sheaf:" + request.url);
  EXPECT_FALSE(request.loadedBundle());
  // Loaded says here that the attempt has ended, not that a bundle is there.
  EXPECT_EQ(request.loadState, LoadState::Loaded);
  request.Unload();
  EXPECT_EQ(request.loadState, LoadState::Unload);
}

TEST_F(Requests, SynchronousBundleForAMissingFile) {
  Tessel::BundleRequest request;
  request.url = (dir_.path() / "missing.oriel3d").string();
  request.Load();
  EXPECT_TRUE(request.isDone());
  EXPECT_EQ(request.error(), request.url + " LoadFromFile failed.");
}
