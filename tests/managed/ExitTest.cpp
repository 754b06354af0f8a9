// A script domain still held by a static when the process exits: ManagedApi::CurrentDomain (which
// InitVestra::Appdomain names) on any exit path that never resets it. The static is released
// after the script host's own function-local registries are gone, so releasing the domain must
// not touch them. The test runs this executable again with only the child case, which loads a
// script assembly into ManagedApi::CurrentDomain, uses it and returns: the child must exit 0 with
// nothing from the sanitizers (the -DVESTRA_SANITIZE=ON build) or from valgrind, which runs it in
// the plain build where it is installed (the freed memory a fault reads still holds its old
// values there, so nothing else would show it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/managed/ManagedTestSupport.h"
#include "tests/support/Process.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"

using Vestra::Core::ManagedApi;

namespace {

constexpr const char* kChildVariable = "VESTRA_EXIT_TEST_CHILD";

class Carrier : public platform::engine::Behaviour {};

}  // namespace

TEST(ExitTest, ChildHoldsADomainAtExit) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by ExitTest.ADomainHeldAtExitIsReleasedCleanly";
  ManagedApi::CurrentDomain = managed_test::LoadFixture("Behaviours");
  auto& domain = *ManagedApi::CurrentDomain;
  auto* hero = platform::engine::SceneObject::Create("Hero");
  auto* carrier = hero->AddComponent<Carrier>();
  auto enemyType = domain.FindType("HotUpdateScripts.Enemy");
  ASSERT_TRUE(enemyType);
  platform::script::GcHandle enemy = domain.Hold(enemyType->CreateUninitialized());
  ManagedApi::SetCounterpart(domain, enemy.Get(), carrier);
  ASSERT_NE(domain.Invoke("HotUpdateScripts.Enemy", "Report", enemy.Get()), nullptr);
  ASSERT_NE(ManagedApi::Wrap(domain, hero), nullptr);
  ASSERT_EQ(platform::script::ScriptDomain::Of(mono_domain_get()), ManagedApi::CurrentDomain);
  // Returns with the domain held: the process exits through the static destructors.
}

TEST(ExitTest, ADomainHeldAtExitIsReleasedCleanly) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::vector<std::string> argv;
#ifdef VESTRA_VALGRIND
  // Reads of undefined values are left out, and the collector's reads of other threads' stacks
  // are suppressed: the runtime's collector scans memory conservatively (cmake/valgrind-mono.supp).
  argv = {VESTRA_VALGRIND, "--error-exitcode=99", "--undef-value-errors=no", "--leak-check=no",
          std::string("--suppressions=") + VESTRA_VALGRIND_SUPPRESSIONS};
#endif
  argv.insert(argv.end(), {self, "--gtest_filter=ExitTest.ChildHoldsADomainAtExit"});
  vestra::test::RunOptions options;
  options.env = {std::string(kChildVariable) + "=1"};
  options.errors = vestra::test::Errors::IntoOutput;
  const vestra::test::RunResult child = vestra::test::RunProcess(argv, options);
  const std::string& output = child.out;
  ASSERT_TRUE(child.Exited()) << "the child died of signal " << child.signal << ":\n" << output;
  EXPECT_EQ(child.status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  for (const char* fault : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "Invalid read", "Invalid write"})
    EXPECT_EQ(output.find(fault), std::string::npos) << output;
}
