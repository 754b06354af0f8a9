// The states of a load request (int32 values are part of the scripts' surface).
#pragma once

#include <cstdint>

namespace Tessel {

enum class LoadState : int32_t {
  Init = 0,        // created, or a synchronous request whose work is complete
  LoadBundle = 1,  // waiting for a bundle and its dependencies
  LoadAsset = 2,   // waiting for the asset, scene or web download itself
  Loaded = 3,      // finished
  Unload = 4,      // unloaded
};

const char* LoadStateName(LoadState state);

}  // namespace Tessel
