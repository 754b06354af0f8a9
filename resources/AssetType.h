// TO BE BOUND to the engine's asset types when they land.
#pragma once

namespace Tessel {
enum class AssetType { Object, TextAsset, Texture2D, AudioClip, SceneObject };
}
