// Registers the update pass's components with the type registry (idempotent), so scene and
// prefab documents can hold them: "Tessel.Updater", "Tessel.Downloader", "Tessel.NetworkMonitor",
// "Tessel.UpdateScreen", "Tessel.ScrollContent", "Tessel.BackgroundAdapter" (and the UI
// elements). The Updater's "Clear", "StartUpdate" and "Quit" are methods a button can call.
#pragma once

namespace Tessel {

void RegisterUpdateTypes();

}  // namespace Tessel
