// A fresh process-wide state for one test: the engine world and every framework service the
// test links, reset in one order when the guard is made and again when it goes.
//
//   class SocketIOTest : public ::testing::Test {
//     ...
//     Events events_;
//     vestra::test::FreshState fresh_;  // last: made after the members, gone before them
//   };
//
//   TEST(WebRequestFrameTest, HandlerCallbacksRunInsideFrames) {
//     vestra::test::TestServer server;
//     vestra::test::FreshState fresh;
//     ...
//   }
//
// A fixture holds it as its last member, so the world a test made is freed before the servers,
// directories, captures and recorders its objects may reach. A derived fixture shares its base's
// guard; its own members go before the guard does, so objects of the world must not reach them
// from their destructors. What a fixture sets up on top (paths, hooks, a script domain) goes in
// SetUp as before, and it needs no TearDown for anything listed here. A fixture whose tests start
// over midway (the updater's: SetUp again for a player's next start) calls FreshState::Reset()
// in its SetUp and TearDown instead of holding a guard.
//
// The order, the same on construction and destruction: the world, then the services from the top
// of the tree down (a service before those it uses). Each step only when the test links the
// library (vestra_test defines VESTRA_TEST_LINKS_<LIBRARY> for every library of the tree in a
// test's link closure, so a test links nothing more for the guard):
//
//    1. engine        Engine::Reset(): every scene, object, component, routine and pending
//                     destruction freed without callbacks (adaptors, bundles, message boxes and
//                     launchers included), a fresh ManualClock at 0. First, so that nothing a test
//                     made calls into a service while it is reset below.
//    2. launcher      InitVestra: no Instance, Success and InsideEditor false, no StartFailure,
//                     the class binding step back to ClassBindMgr::Instantiate
//    3. localization  Localization::Reset(): no table, language or texts
//    4. binding       ClassBindMgr::ResetState(): no manager, loaded scenes or discovery
//    5. script_bridge ScriptRuntimeLoader::StepObserver and RegisterAndroidHelper::LiveScriptObjects
//                     cleared
//    6. managed       ManagedApi::CurrentDomain (InitVestra::Appdomain) released; a domain the test
//                     still holds stays loaded
//    7. updater       MessageBox::Dispose(), Updater::OnAssetsInitialized cleared
//    8. resources     Assets::Reset() (requests, index, paths, runtimeMode, loadDelegate),
//                     AssetMgr::Reset()
//    9. update        Versions::Reset() (lists, disk, verifyBy Hash), VDisk::StepHook cleared
//   10. services      Loom::maxThreads back to 6
//   11. prefs         Preferences::SetDirectory({}): the default directory, nothing loaded
//   12. assets        Places::Reset(): the default paths and platform
//   13. android       no Java bridge backend
//
// Kept: what belongs to the whole process (registered types and scenes, scene sources, the
// started script runtime, GameStats counters, the web transport and its settings) and the
// environment. A test that resets part of the state on purpose in its body (a fresh world per
// case, a reset it tests) keeps those calls explicit.
#pragma once

#ifndef VESTRA_TEST_LINKS_ENGINE
#error "tests/support/FreshState.h: the test must link vestra_engine and be declared with vestra_test"
#endif

#include "vestra/platform/engine/Engine.h"
#ifdef VESTRA_TEST_LINKS_LAUNCHER
#include "vestra/launcher/InitVestra.h"
#endif
#ifdef VESTRA_TEST_LINKS_LOCALIZATION
#include "vestra/localization/Localization.h"
#endif
#ifdef VESTRA_TEST_LINKS_BINDING
#include "vestra/binding/ClassBindMgr.h"
#endif
#ifdef VESTRA_TEST_LINKS_SCRIPT_BRIDGE
#include "vestra/script_bridge/RegisterAndroidHelper.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#endif
#ifdef VESTRA_TEST_LINKS_MANAGED
#include "vestra/managed/ManagedApi.h"
#endif
#ifdef VESTRA_TEST_LINKS_UPDATER
#include "vestra/updater/MessageBox.h"
#include "vestra/updater/Updater.h"
#endif
#ifdef VESTRA_TEST_LINKS_RESOURCES
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#endif
#ifdef VESTRA_TEST_LINKS_UPDATE
#include "vestra/update/VDisk.h"
#include "vestra/update/Versions.h"
#endif
#ifdef VESTRA_TEST_LINKS_SERVICES
#include "vestra/services/Loom.h"
#endif
#ifdef VESTRA_TEST_LINKS_PREFS
#include "vestra/platform/prefs/Preferences.h"
#endif
#ifdef VESTRA_TEST_LINKS_ASSETS
#include "vestra/platform/assets/Places.h"
#endif
#ifdef VESTRA_TEST_LINKS_ANDROID
#include "vestra/platform/android/JavaBridge.h"
#endif

namespace vestra::test {

class FreshState {
 public:
  FreshState() { Reset(); }
  ~FreshState() { Reset(); }
  FreshState(const FreshState&) = delete;
  FreshState& operator=(const FreshState&) = delete;

  // The same reset midway, for a test that starts over as a new process would (the updater's
  // tests call their SetUp again for a player's next start).
  static void Reset() {
    platform::engine::Engine::Reset();
#ifdef VESTRA_TEST_LINKS_LAUNCHER
    ::InitVestra::Instance = nullptr;
    ::InitVestra::Success = false;
    ::InitVestra::InsideEditor = false;
    ::InitVestra::StartFailure.clear();
    ::InitVestra::InstantiateClassBindings = &Vestra::Core::ClassBindMgr::Instantiate;
#endif
#ifdef VESTRA_TEST_LINKS_LOCALIZATION
    Vestra::Core::Localization::Reset();
#endif
#ifdef VESTRA_TEST_LINKS_BINDING
    Vestra::Core::ClassBindMgr::ResetState();
#endif
#ifdef VESTRA_TEST_LINKS_SCRIPT_BRIDGE
    ::ScriptRuntimeLoader::StepObserver = nullptr;
    ::RegisterAndroidHelper::LiveScriptObjects = nullptr;
#endif
#ifdef VESTRA_TEST_LINKS_MANAGED
    Vestra::Core::ManagedApi::CurrentDomain.reset();
#endif
#ifdef VESTRA_TEST_LINKS_UPDATER
    ::MessageBox::Dispose();
    Tessel::Updater::OnAssetsInitialized = nullptr;
#endif
#ifdef VESTRA_TEST_LINKS_RESOURCES
    Tessel::Assets::Reset();
    Vestra::Core::AssetMgr::Reset();
#endif
#ifdef VESTRA_TEST_LINKS_UPDATE
    Tessel::Versions::Reset();
    Tessel::VDisk::StepHook = nullptr;
#endif
#ifdef VESTRA_TEST_LINKS_SERVICES
    Vestra::Core::Loom::maxThreads = 6;
#endif
#ifdef VESTRA_TEST_LINKS_PREFS
    platform::prefs::Preferences::SetDirectory({});
#endif
#ifdef VESTRA_TEST_LINKS_ASSETS
    platform::assets::Places::Reset();
#endif
#ifdef VESTRA_TEST_LINKS_ANDROID
    platform::android::SetBackend(nullptr);
#endif
  }
};

}  // namespace vestra::test
