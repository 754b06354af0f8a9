/*
 * Checks the static path and platform settings: what they hold after a reset, what the setters
 * change, and the conversion between platform values and names. The settings outlive a test, so
 * the first test resets them before reading defaults and again at its end, which keeps its
 * overrides from reaching later tests.
 */
#include "vestra/platform/assets/Places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/assets/AssetFixtures.h"

using namespace platform::assets;

TEST(Places, SettingsWithDefaults) {
  Places::Reset();
  EXPECT_EQ(Places::platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(Places::HostPlatform(), RuntimePlatform::LinuxPlayer);
  EXPECT_TRUE(Places::packagedDataPath().ends_with("/data"));
  EXPECT_TRUE(Places::builtinResourcesPath().ends_with("/builtin"));

  assets_test::TempDir dir;
  // The trailing slash is dropped: "w/x/" goes in and "w/x" comes back.
  Places::SetWritableDataPath(dir / "w/x/");
  Places::SetPackagedDataPath(dir / "p");
  Places::SetBuiltinResourcesPath(dir / "b");
  Places::SetPlatform(RuntimePlatform::Android);
  EXPECT_EQ(Places::writableDataPath(), dir / "w/x");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "w/x"));  // made when first asked for
  EXPECT_EQ(Places::packagedDataPath(), dir / "p");
  EXPECT_EQ(Places::builtinResourcesPath(), dir / "b");
  EXPECT_EQ(Places::platform(), RuntimePlatform::Android);
  Places::Reset();
  EXPECT_EQ(Places::platform(), RuntimePlatform::LinuxPlayer);
}

TEST(Places, PlatformNames) {
  for (RuntimePlatform p : {RuntimePlatform::LinuxPlayer, RuntimePlatform::LinuxEditor, RuntimePlatform::WindowsPlayer,
                            RuntimePlatform::WindowsEditor, RuntimePlatform::OSXPlayer, RuntimePlatform::OSXEditor,
                            RuntimePlatform::IPhonePlayer, RuntimePlatform::Android, RuntimePlatform::WebGLPlayer})
    EXPECT_EQ(ParseRuntimePlatform(RuntimePlatformName(p)), p);
  // Lower case is accepted here, and an unknown name gives nullopt, not a default platform.
  EXPECT_EQ(ParseRuntimePlatform("android"), RuntimePlatform::Android);
  EXPECT_EQ(ParseRuntimePlatform("Amiga"), std::nullopt);
}
