// RegisterCrossBindingAdaptorHelper and RegisterValueTypeBinderHelper: what they register, in
// which order, and again into a new domain with the same registration objects.
#include <gmock/gmock.h>

#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/script_bridge/ExceptionAdapter.h"
#include "vestra/script_bridge/RegisterHelpers.h"
#include "vestra/script_bridge/RoutineAdapter.h"
#include "vestra/script_bridge/ValueTypeBinders.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using bridge_test::BridgeTest;
using namespace Vestra::Helper;

class RegistrationTest : public BridgeTest {};

TEST_F(RegistrationTest, TheAdaptorsAreRegisteredInTheirOrder) {
  const auto& all = domain->Adaptors().All();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(dynamic_cast<RoutineAdapter*>(all[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<ExceptionAdapter*>(all[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<IAsyncStateMachineClassInheritanceAdaptor*>(all[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<BehaviourAdapter*>(all[3].get()), nullptr);
  EXPECT_EQ(domain->Adaptors().Find("Vestra.Engine.Behaviour"), all[3].get());
  EXPECT_EQ(domain->Adaptors().Find("System.IDisposable"), all[0].get());
  EXPECT_EQ(domain->Binders().Count(), 4u);  // Vector3, Vector2, Quaternion and the protected int
}

TEST_F(RegistrationTest, ASecondRegistrationIntoTheSameDomainFailsOnTheFirstAdaptor) {
  EXPECT_THROW(RegisterCrossBindingAdaptorHelper::HelperRegister(domain), std::logic_error);
  // Binders of a type that has one are ignored, without a failure.
  EXPECT_NO_THROW(RegisterValueTypeBinderHelper::HelperRegister(domain));
  EXPECT_EQ(domain->Binders().Count(), 4u);  // Vector3, Vector2, Quaternion and the protected int
}

TEST_F(RegistrationTest, ANewDomainGetsEverythingAgainFromTheSameRegistrationObjects) {
  auto* adaptors = RegisterCrossBindingAdaptorHelper::Instance.get();
  auto* binders = RegisterValueTypeBinderHelper::Instance.get();
  ASSERT_NE(adaptors, nullptr);
  auto fresh = bridge_test::LoadBridgeFixture();
  ScriptRuntimeLoader::InitializeScriptRuntime(fresh);
  EXPECT_EQ(RegisterCrossBindingAdaptorHelper::Instance.get(), adaptors);
  EXPECT_EQ(RegisterValueTypeBinderHelper::Instance.get(), binders);
  EXPECT_EQ(fresh->Adaptors().All().size(), 4u);
  EXPECT_NE(fresh->Adaptors().All()[0], domain->Adaptors().All()[0]) << "adaptor descriptors are made per domain";
  EXPECT_EQ(fresh->Binders().Count(), 4u);  // Vector3, Vector2, Quaternion and the protected int
}

}  // namespace
