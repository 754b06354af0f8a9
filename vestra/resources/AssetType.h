// The engine type a request loads: a registered type of the engine's TypeRegistry, for example
// TypeRegistry::Of<platform::assets::TextAsset>(). nullptr stands for the base object type (any).
#pragma once

#include "vestra/platform/engine/TypeRegistry.h"

namespace Tessel {

using AssetType = const platform::engine::TypeInfo*;

// The registered types of the engine's asset classes.
AssetType TextAssetType();
AssetType Texture2DType();
AssetType AudioClipType();
AssetType PrefabType();
AssetType DataAssetType();

}  // namespace Tessel
