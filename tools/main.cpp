// vestra: the command line of the framework.
//
//   vestra demo                 the engine demo scene
//   vestra pack FOLDER OUTPUT   bundles and manifest from a folder of resources (vestra pack --help)
//   vestra play [options]       the player: the update pass of the first scene (vestra play --help)
#include <CLI/CLI.hpp>

#include "tools/Demo.h"
#include "tools/Pack.h"
#include "tools/Play.h"

int main(int argc, char** argv) {
  CLI::App app{"vestra: the hot-update framework's command line"};
  app.require_subcommand(1);

  double demoSeconds = 3.0;
  CLI::App* demo = app.add_subcommand("demo", "Run the engine demo scene");
  demo->add_option("--seconds", demoSeconds, "How long the demo runs")->capture_default_str();

  vestra::tools::PackCommand pack;
  CLI::App* packer = app.add_subcommand("pack", "Build bundles and the manifest from a folder of resources (rules: docs/packing.md)");
  packer->add_option("folder", pack.folder, "Resource folder (the project root holding Assets/...)")->required();
  packer->add_option("output", pack.output, "Output directory for the bundles")->required();
  packer->add_option("--version", pack.version, "Also write the version list \"ver\" and the virtual disk \"res\" with this version");
  packer->add_flag("--compress,!--no-compress", pack.compress, "Compress assets with zstd where it pays (default on)");

  vestra::tools::PlayOptions play;
  CLI::App* player = app.add_subcommand("play", "Run the first scene's update pass until it hands over to the game");
  player->add_option("--app", play.appDir, "Application directory: built-in resources in <app>/builtin, packaged data in <app>/data (default: next to the executable)");
  player->add_option("--data", play.dataDir, "Writable data directory (the update goes to <data>/DLC)");
  player->add_option("--platform", play.platform, "Running platform: LinuxPlayer, Android, WindowsPlayer, OSXPlayer, IPhonePlayer, WebGLPlayer, ...");
  player->add_option("--scene", play.firstScene, "First scene among the built-in resources")->capture_default_str();
  player->add_option("--base-url", play.baseURL, "Resource server base URL (its path ends in /hot/DLC/)");
  player->add_flag("--offline", play.offline, "Never ask the server; only copy the packaged resources");
  player->add_flag("--vfs,!--no-vfs", play.enableVFS, "Keep downloaded files in the virtual disk (default on)");
  player->add_flag("--development", play.development, "Initialize the resource library in development mode");
  player->add_option("--game-scene", play.gameScene, "Game scene handed to the launcher");
  player->add_option("--ui", play.ui, "Screen: auto (a terminal when there is one), terminal, lines")
      ->check(CLI::IsMember({"auto", "terminal", "lines"}))
      ->capture_default_str();
  player->add_option("--answer", play.answers,
                     "Answers to prompts without a terminal, in order, the last repeated: ok, no, 1..9 (default no)")
      ->delimiter(',')
      ->check(CLI::IsMember({"ok", "no", "yes", "y", "n", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, CLI::ignore_case));
  player->add_option("--timeout", play.timeout, "Give up after this many seconds (0: never)");

  CLI11_PARSE(app, argc, argv);
  if (*demo) return vestra::tools::RunDemo(demoSeconds);
  if (*packer) return vestra::tools::RunPack(pack);
  return vestra::tools::RunPlay(play);
}
