// vestra: the command line of the framework.
//
//   vestra demo                 build, serve and play a small game in one process (docs/demo.md)
//   vestra pack FOLDER OUTPUT   bundles and manifest from a folder of resources (vestra pack --help)
//   vestra serve FOLDER         a resource server on 127.0.0.1 (vestra serve --help)
//   vestra play [options]       the player: the update pass of the first scene (vestra play --help)
#include <CLI/CLI.hpp>

#include "tools/Demo.h"
#include "tools/Pack.h"
#include "tools/Play.h"
#include "tools/Serve.h"

// Each subcommand writes its options straight into a struct that lives in main, whose initial
// values are the defaults. Parsing fills the structs, and then the one chosen subcommand runs and
// its result becomes the process exit code.
int main(int argc, char** argv) {
  CLI::App app{"vestra: the hot-update framework's command line"};
  // Exactly one subcommand must be given, which is why the end of main can treat whatever is not
  // demo, pack or serve as play.
  app.require_subcommand(1);

  vestra::tools::DemoOptions demoOptions;
  CLI::App* demo = app.add_subcommand("demo", "Build a small game, serve it on loopback and play it: update, scripts, frames");
  // capture_default_str copies the struct's current value into the help text, so changing a
  // default in the header changes the help with it.
  demo->add_option("--seconds", demoOptions.seconds, "How long the game scene runs")->capture_default_str();
  demo->add_option("--script-engine", demoOptions.scriptEngine, "Script execution engine: jit, interpreter")
      ->check(CLI::IsMember({"jit", "interpreter"}))
      ->capture_default_str();
  demo->add_option("--ui", demoOptions.ui, "Screen: auto (a terminal when there is one), terminal, lines")
      ->check(CLI::IsMember({"auto", "terminal", "lines"}))
      ->capture_default_str();
  demo->add_option("--work", demoOptions.workDir, "Keep the game, the server folder and the player's data here (default: a temporary directory, removed)");

  vestra::tools::ServeCommand serve;
  CLI::App* server = app.add_subcommand("serve", "Serve a folder over HTTP on 127.0.0.1, with byte ranges");
  server->add_option("folder", serve.root, "Folder to serve (for the player: the one holding hot/DLC/<platform>/)")->required();
  server->add_option("--port", serve.port, "Port (0: a free one, printed)")->capture_default_str();

  vestra::tools::PackCommand pack;
  CLI::App* packer = app.add_subcommand("pack", "Build bundles and the manifest from a folder of resources (rules: docs/packing.md)");
  packer->add_option("folder", pack.folder, "Resource folder (the project root holding Assets/...)")->required();
  packer->add_option("output", pack.output, "Output directory for the bundles")->required();
  // Left out, the version stays at -1, which RunPack takes as no version list.
  packer->add_option("--version", pack.version, "Also write the version list \"ver\" and the virtual disk \"res\" with this version");
  // The "!" makes the second name store false in the same field, so either spelling sets
  // pack.compress.
  packer->add_flag("--compress,!--no-compress", pack.compress, "Compress assets with zstd where it pays (default on)");

  vestra::tools::PlayOptions play;
  CLI::App* player = app.add_subcommand("play", "Run the first scene's update pass until it hands over to the game");
  // The texts from here on that stay empty are not applied by RunPlay, so the places, the platform
  // and the scene keep their own values.
  player->add_option("--app", play.appDir, "Application directory: built-in resources in <app>/builtin, packaged data in <app>/data (default: next to the executable)");
  player->add_option("--data", play.dataDir, "Writable data directory (the update goes to <data>/DLC)");
  // Not checked while parsing: RunPlay looks the name up and returns 2 for one it does not know.
  player->add_option("--platform", play.platform, "Running platform: LinuxPlayer, Android, WindowsPlayer, OSXPlayer, IPhonePlayer, WebGLPlayer, ...");
  player->add_option("--scene", play.firstScene, "First scene among the built-in resources")->capture_default_str();
  player->add_option("--base-url", play.baseURL, "Resource server base URL (its path ends in /hot/DLC/)");
  player->add_flag("--offline", play.offline, "Never ask the server; only copy the packaged resources");
  player->add_flag("--vfs,!--no-vfs", play.enableVFS, "Keep downloaded files in the virtual disk (default on)");
  player->add_flag("--development", play.development, "Initialize the resource library in development mode");
  player->add_option("--game-scene", play.gameScene, "Game scene handed to the launcher");
  // The check leaves "auto" as the only value that RunPlay's mode choice hands to the renderer's
  // standard mode.
  player->add_option("--ui", play.ui, "Screen: auto (a terminal when there is one), terminal, lines")
      ->check(CLI::IsMember({"auto", "terminal", "lines"}))
      ->capture_default_str();
  // The delimiter lets one argument carry several answers: "--answer ok,no" stores "ok" and then
  // "no". Each is checked on its own, in any letter case.
  player->add_option("--answer", play.answers,
                     "Answers to prompts without a terminal, in order, the last repeated: ok, no, 1..9 (default no)")
      ->delimiter(',')
      ->check(CLI::IsMember({"ok", "no", "yes", "y", "n", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, CLI::ignore_case));
  player->add_option("--timeout", play.timeout, "Give up after this many seconds (0: never)");
  // The key, script engine and game seconds options below have an effect only together with this
  // flag; RunPlay does not read them otherwise.
  player->add_flag("--scripts", play.scripts, "Carry the launcher: after the hand-over, load the game scene and run its script assembly");
  player->add_option("--key", play.key, "Key of the encrypted script assembly (default: the launcher's)");
  player->add_option("--script-engine", play.scriptEngine, "Script execution engine: jit, interpreter")
      ->check(CLI::IsMember({"jit", "interpreter"}))
      ->capture_default_str();
  player->add_option("--game-seconds", play.gameSeconds, "With --scripts: how long the game scene runs")->capture_default_str();

  // This macro returns from main itself on a parse error and after --help, so nothing below runs
  // with half-filled options.
  CLI11_PARSE(app, argc, argv);
  // A subcommand converts to true when it was the one parsed.
  if (*demo) return vestra::tools::RunDemo(demoOptions);
  if (*packer) return vestra::tools::RunPack(pack);
  if (*server) return vestra::tools::RunServe(serve);
  // Has to come before RunPlay, which loads the scenes and returns only when the game is over.
  vestra::tools::RegisterDemoTypes();
  return vestra::tools::RunPlay(play);
}
