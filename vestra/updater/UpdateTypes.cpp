/*
 * Binds the names used in scene and prefab documents to C++ types, their settable fields and the
 * Updater's callable methods, all within one function.
 */
#include "vestra/updater/UpdateTypes.h"

#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/updater/BackgroundAdapter.h"
#include "vestra/updater/ScrollContent.h"
#include "vestra/updater/UpdateScreen.h"
#include "vestra/updater/Updater.h"

namespace Tessel {

using platform::engine::TypeRegistry;

void RegisterUpdateTypes() {
  // A function-local static is initialized once, even when threads race to the first call, so
  // later calls register nothing; the returned true only gives it a value.
  static const bool done = [] {
    platform::ui::RegisterTypes();
    // The strings are independent of the C++ names: after renaming a member, keep its string, or
    // documents that use it no longer match.
    TypeRegistry::Register<Downloader>("Tessel.Downloader")
        .Field("maxDownloads", &Downloader::maxDownloads)
        .Field("sampleTime", &Downloader::sampleTime);
    TypeRegistry::Register<NetworkMonitor>("Tessel.NetworkMonitor").Field("sampleTime", &NetworkMonitor::sampleTime);
    // When baseURLs yields any entry, OnStart overwrites baseURL with the first. trialStarts and
    // versionAttempts are not bound here.
    TypeRegistry::Register<Updater>("Tessel.Updater")
        .Field("baseURL", &Updater::baseURL)
        .Field("baseURLs", &Updater::baseURLs)
        .Field("gameScene", &Updater::gameScene)
        .Field("development", &Updater::development)
        .Field("enableVFS", &Updater::enableVFS)
        .Field("offline", &Updater::offline)
        .Field("foldShare", &Updater::foldShare)
        .Field("publicKey", &Updater::publicKey)
        .Field("usePatches", &Updater::usePatches)
        .Field("patchLimit", &Updater::patchLimit)
        .Field("assemblyKey", &Updater::assemblyKey)
        .Method("Clear", &Updater::Clear)
        .Method("StartUpdate", &Updater::StartUpdate)
        .Method("Quit", &Updater::Quit);
    // _click stays unbound because it is a handler id that exists only at run time.
    TypeRegistry::Register<UpdateScreen>("Tessel.UpdateScreen")
        .Field("freshChatBtn", &UpdateScreen::freshChatBtn)
        .Field("progressBar", &UpdateScreen::progressBar)
        .Field("progressText", &UpdateScreen::progressText)
        .Field("version", &UpdateScreen::version);
    TypeRegistry::Register<ScrollContent>("Tessel.ScrollContent")
        .Field("scroll", &ScrollContent::scroll)
        .Field("speed", &ScrollContent::speed);
    TypeRegistry::Register<BackgroundAdapter>("Tessel.BackgroundAdapter");
    return true;
  }();
  (void)done;
}

}  // namespace Tessel
