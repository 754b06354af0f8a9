// Failures of script exception classes reach native code as ExceptionAdapter::Adaptor, with the
// members of the exception forwarded to the script object.
#include <gmock/gmock.h>

#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/ExceptionAdapter.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using bridge_test::BridgeTest;
using ::testing::HasSubstr;
using platform::script::ScriptException;

// Each test invokes a static method of the fixture's Failures class through the domain and lets
// the type in the catch clause do part of the checking. An adaptor is also a ScriptException, so a
// handler for the base type takes both kinds. The domain must have had its registrations run
// first, which the fixture's SetUp does.
class ExceptionAdapterTest : public BridgeTest {};

TEST_F(ExceptionAdapterTest, AScriptExceptionArrivesAsTheAdaptorWithItsMembersForwarded) {
  try {
    domain->Invoke("HotUpdateScripts.Failures", "Throw", nullptr);
    // Reached only when Invoke returns normally. Without it a call that threw nothing would pass,
    // because the checks all sit in the handler.
    FAIL() << "nothing thrown";
  } catch (const ExceptionAdapter::Adaptor& e) {
    EXPECT_EQ(e.Message(), "game: level 3 is missing");  // the script's override
    EXPECT_EQ(e.Kind(), "HotUpdateScripts.GameFailure");
    EXPECT_THAT(e.StackTrace(), HasSubstr("HotUpdateScripts.Failures.Throw"));
    EXPECT_EQ(e.HelpLink(), "https://help.invalid/game");
    // The setters work through a const reference because they write to the script object, not to
    // the adaptor.
    e.SetHelpLink("https://help.invalid/other");
    EXPECT_EQ(e.HelpLink(), "https://help.invalid/other");
    e.SetSource("level loader");
    EXPECT_EQ(e.Source(), "level loader");
    MonoObject* inner = e.InnerException();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(domain->TypeOf(inner).FullName(), "System.ArgumentException");
    // GetBaseException follows the chain of inner exceptions to its end, and here the chain is one
    // link long.
    EXPECT_EQ(e.GetBaseException(), inner);
    EXPECT_NE(e.Data(), nullptr);
    EXPECT_NE(e.TargetSite(), nullptr);
    EXPECT_NE(e.GetType(), nullptr);
    EXPECT_THAT(e.ToString(), HasSubstr("HotUpdateScripts.GameFailure: game: level 3 is missing"));
    EXPECT_THAT(std::string(e.what()), HasSubstr("HotUpdateScripts.GameFailure: game: level 3 is missing"));
    EXPECT_NE(e.ScriptInstance(), nullptr);
    // Caught as the script host's failure too, as every caller does.
    const ScriptException& plain = e;
    EXPECT_EQ(plain.Message(), "game: level 3 is missing");
  }
}

TEST_F(ExceptionAdapterTest, AnExceptionWhoseTextFailsStillArrivesAsItself) {
  try {
    domain->Invoke("HotUpdateScripts.Failures", "ThrowUnprintable", nullptr);
    FAIL() << "nothing thrown";
  } catch (const ExceptionAdapter::Adaptor& e) {
    EXPECT_EQ(e.Kind(), "HotUpdateScripts.Unprintable");
    EXPECT_STREQ(e.what(), "HotUpdateScripts.Unprintable: unprintable");
  }
}

TEST_F(ExceptionAdapterTest, FailuresOfTheBaseLibraryStayPlainScriptExceptions) {
  try {
    domain->Invoke("HotUpdateScripts.Failures", "ThrowPlain", nullptr);
    FAIL() << "nothing thrown";
  } catch (const ScriptException& e) {
    // The handler would take an adaptor too, so this cast is what tells the two apart.
    EXPECT_EQ(dynamic_cast<const ExceptionAdapter::Adaptor*>(&e), nullptr);
    EXPECT_EQ(e.Kind(), "System.InvalidOperationException");
  }
}

}  // namespace
