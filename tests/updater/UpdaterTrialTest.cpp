// A version on trial whose resources do not initialize (its manifest bundle is damaged as
// published, so the pass has nothing to repair): each such start counts as a failed start of the
// trial, and after trialStarts of them the next start rolls back to the last good version.
#include "tests/updater/UpdaterFixture.h"

#include "vestra/update/Trial.h"

namespace updatertest {
namespace {

TEST_F(UpdaterTest, AVersionWhoseResourcesDoNotInitializeFailsItsTrialStartsAndIsRolledBack) {
  const std::map<std::string, std::string> v1files = {{"Assets/Game/hello.txt", "hello v1, longer"},
                                                      {"Assets/Game/UI/title.txt", "title v1"}};
  Release v1 = Build("v1", 1, v1files);
  Package(v1);
  Release v2 = Build("v2", 2, {{"Assets/Game/hello.txt", "hello v2, longer"}, {"Assets/Game/UI/title.txt", "title v1"}});
  vestra::test::WriteFile(v2.dir / "manifest.oriel3d", "not a bundle");
  Tessel::Versions::BuildVersions(v2.dir.string(), v2.bundles, 2);  // the list vouches for the damage
  const std::string dlc = Dlc("") + "/";
  auto start = [&](int trialStarts) {
    SetUp();
    MakeUpdater([&](Tessel::Updater& u) {
      u.foldShare = 0.99f;
      u.trialStarts = trialStarts;
    });
    return RunToHandOver();
  };
  Publish(v1);
  ASSERT_TRUE(start(2));  // version 1 installed
  ASSERT_EQ(handedOver.size(), 1u);
  Publish(v2);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("start " + std::to_string(n) + " of version 2");
    ASSERT_TRUE(start(2));
    auto box = Prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->content().rfind("Initialization exception error：", 0), 0u) << box->content();
    auto trial = Tessel::Trial::Current(dlc);
    ASSERT_TRUE(trial);
    EXPECT_EQ(trial->version, 2);
    EXPECT_EQ(trial->attempts, n);
    EXPECT_NE(trial->failure.find("the resources did not initialize"), std::string::npos) << trial->failure;
  }
  // The next start rolls back, refuses version 2's list and hands over version 1.
  ASSERT_TRUE(start(2));
  ASSERT_TRUE(updater->rollback());
  EXPECT_EQ(updater->rollback()->version, 2);
  EXPECT_NE(updater->rollback()->reason.find("the resources did not initialize"), std::string::npos);
  EXPECT_FALSE(Prompt());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
  EXPECT_TRUE(Tessel::Trial::IsRefused(dlc, Tessel::Trial::HashOf((v2.dir / "ver").string())));
}

}  // namespace
}  // namespace updatertest
