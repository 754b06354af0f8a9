// The Updater's channel setting: a name that is not one plain folder name refuses the pass before
// anything is asked of the server; the setting is read at the start of every pass, so a change
// takes effect on the next one (a Retry included).
#include "tests/updater/UpdaterFixture.h"

namespace updatertest {
namespace {

class UpdaterChannelTest : public UpdaterTest {};

TEST_F(UpdaterChannelTest, AChannelIsReadAtTheStartOfEveryPassAndABadNameAsksNothing) {
  platform::engine::ConsoleCapture capture;
  MakeUpdater([](Tessel::Updater& u) { u.channel = "../Linux"; });
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content(), "Version file loading failed.");
  EXPECT_EQ(updater->failure(), Tessel::PassFailure::Verification);
  EXPECT_TRUE(capture.Contains("Updater: the channel setting \"../Linux\" cannot be used: it does not start with a "
                               "letter or a digit. Nothing is asked of the server."));
  EXPECT_TRUE(ServerPaths().empty()) << "nothing was asked";

  // The next pass (the Retry) asks the channel the setting names now.
  updater->channel = "beta";
  MessageBox::Dispose();
  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }));
  ASSERT_FALSE(ServerPaths().empty());
  EXPECT_EQ(ServerPaths().front(), "/hot/DLC/beta/Linux/ver");
  EXPECT_TRUE(capture.Contains("Updater: this pass asks the channel \"beta\": " + server_.Url("/hot/DLC/beta/Linux/")));
  MessageBox::Dispose();
}

}  // namespace
}  // namespace updatertest
