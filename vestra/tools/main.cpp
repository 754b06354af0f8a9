// vestra: the command line of the framework (docs/tools.md).
//
//   vestra demo                  build, serve and play a small game in one process (docs/demo.md)
//   vestra build-scripts SRC OUT compile and encrypt a folder of C# scripts for `pack`
//   vestra keygen                a random key for the script assembly (--signing: a release signing key pair)
//   vestra endorse               the next signing key endorsed by the current one (docs/signing.md)
//   vestra pack FOLDER OUTPUT    bundles and manifest from a folder of resources (vestra pack --help)
//   vestra promote/rollback/rollout  release channels (ReleaseOptions.h, docs/releasing.md)
//   vestra inspect FILE          what a "ver", "res" or bundle file holds
//   vestra serve FOLDER          a resource server on 127.0.0.1 (vestra serve --help)
//   vestra play [options]        the player: the update pass of the first scene (vestra play --help)
//   vestra init NAME             a game folder with its project file vestra.json (tools/Project.h)
//   vestra diff OLD NEW          what a player on OLD downloads to reach NEW (tools/Diff.h)
//   vestra completion bash       the bash completion script (tools/Help.h)
//
// build-scripts, pack, serve and play take from the project file what their command line leaves
// out; -q, -v, --log and --color (tools/Output.h) go before or after the command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/io/Files.h"
#include "vestra/tools/BuildScripts.h"
#include "vestra/tools/Demo.h"
#include "vestra/tools/Diff.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Help.h"
#include "vestra/tools/Inspect.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"
#include "vestra/tools/Pack.h"
#include "vestra/tools/Play.h"
#include "vestra/tools/Project.h"
#include "vestra/tools/ReleaseOptions.h"
#include "vestra/tools/Serve.h"

#ifndef VESTRA_VERSION
// Fallback for a build that passes no version of its own: `vestra --version` then prints "vestra
// unknown".
#define VESTRA_VERSION "unknown"
#endif

using namespace vestra::tools;

namespace {

// In the build tree the built-in resources are beside the executable (Places' default);
// installed (bin/vestra), in share/vestra/builtin, found from the executable's own place so
// that a moved prefix works.
void UseInstalledBuiltinResources() {
  namespace fs = std::filesystem;
  // The error_code overloads below report a failed look-up here instead of throwing, so a folder
  // that cannot be examined counts as absent and start-up goes on.
  std::error_code ec;
  const fs::path exe = platform::io::ExecutableDir();
  // A "builtin" entry beside the executable wins, and Places keeps its default. The installed
  // location is only tried when there is none.
  if (fs::exists(exe / "builtin", ec)) return;
  // VESTRA_BUILTIN_FROM_BIN is joined to the executable's folder, and ".." is then resolved in the
  // text alone, without reading the disk. With an executable in /opt/v/bin and the relative path
  // ../share/vestra/builtin the result is /opt/v/share/vestra/builtin.
  const fs::path shared = (exe / VESTRA_BUILTIN_FROM_BIN).lexically_normal();
  // Only a folder that exists replaces the default. When neither place has one, nothing is
  // reported here and the default path stays.
  if (fs::is_directory(shared, ec)) platform::assets::Places::SetBuiltinResourcesPath(shared.string());
}

}  // namespace

// Runs in a fixed order: every option is bound to a field of a local command struct, the parse
// fills those fields, the output options are applied, the project file completes four of the
// commands, and the one chosen command is run with its struct. Its result is the process's exit
// code. The structs must outlive the parse, because CLI11 writes to them through the references it
// was given, which is why they all live in this function.
int main(int argc, char** argv) {
  CLI::App app{"vestra: the hot-update framework's command line"};
  app.set_version_flag("--version", std::string("vestra ") + VESTRA_VERSION);
  // Exactly one command has to be given. The dispatch at the end relies on it: once every other
  // command has been tested, what remains must be play.
  app.require_subcommand(1);
  // A subcommand copies this setting from its parent when it is added, so it has to be set before
  // the first add_subcommand below. Set later, `vestra pack -q` would no longer reach the global
  // flag.
  app.fallthrough();  // -q, -v and --color also after the command
  // Copied by each subcommand as it is added, like fallthrough; the footers set further down
  // replace that copy for their commands.
  app.footer(kExitCodesHelp);

  // These options belong to app and not to a command, so their values are read after the parse
  // whichever command was chosen.
  OutputOptions output;
  app.add_flag("-q,--quiet", output.quiet, "Only errors and results");
  app.add_flag("-v,--verbose", output.verbose, "Also the download engine's per-file lines");
  app.add_option("--log", output.logFile, "Also write every console line, exact and whole, to this file (appended)");
  app.add_option("--color", output.color, "Colours: auto (a terminal without NO_COLOR), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();

  DemoOptions demoOptions;
  CLI::App* demo = app.add_subcommand("demo", "Build a small game, serve it on loopback and play it: update, scripts, frames");
  // capture_default_str takes the text shown in the help from the field's value at this moment, so
  // a default is changed in the struct and the help follows. It has to run before anything else
  // writes to the field.
  demo->add_option("--seconds", demoOptions.seconds, "How long the game scene runs")->capture_default_str();
  // This comparison is case-sensitive: "jit" passes, "JIT" is a usage error. Only --answer of
  // `play` ignores case.
  demo->add_option("--script-engine", demoOptions.scriptEngine, "Script execution engine: jit, interpreter")
      ->check(CLI::IsMember({"jit", "interpreter"}))
      ->capture_default_str();
  demo->add_option("--ui", demoOptions.ui, "Screen: auto (a terminal when there is one), terminal, lines")
      ->check(CLI::IsMember({"auto", "terminal", "lines"}))
      ->capture_default_str();
  demo->add_flag("--whole-files", demoOptions.wholeFiles, "Pack version 2 without patches: the next start fetches every changed file whole");
  demo->add_option("--work", demoOptions.workDir, "Keep the game, the server folder and the player's data here (default: a temporary directory, removed)");

  BuildScriptsCommand scripts;
  CLI::App* scriptsApp = app.add_subcommand(
      "build-scripts", "Compile a folder of C# scripts against the managed API and encrypt them where `pack` expects them");
  // Neither this nor "game" is marked required, although the command needs both: the project file
  // may supply them. The check for what is still empty comes after the project has been applied.
  scriptsApp->add_option("sources", scripts.sources, "Folder of C# sources (*.cs, at any depth; default: the project's)");
  scriptsApp->add_option("game", scripts.game, "The game's resource folder (the one `pack` reads; default: the project's)");
  scriptsApp->add_option("--key", scripts.key, "Key of the script assembly: 16, 24 or 32 bytes (vestra keygen)");
  scriptsApp->add_option("--key-file", scripts.keyFile, "Read the key from the first line of this file instead");
  scriptsApp->add_flag("--debug", scripts.debug, "Compile with debug symbols (also written, encrypted)");
  scriptsApp->add_option("--mcs", scripts.mcs, "The C# compiler")->capture_default_str();
  scriptsApp->add_option("--engine-dll", scripts.engineDll, "Vestra.Engine.dll to compile against (default: this build's)");
  scriptsApp->add_option("--reference,-r", scripts.references, "More assemblies to compile against");

  KeygenCommand keygen;
  CLI::App* keygenApp = app.add_subcommand(
      "keygen", "Print a random key for the script assembly (build-scripts --key, play --key), or with --signing make a "
                "key pair that signs releases (pack --sign, play --public-key)");
  EndorseCommand endorse;
  CLI::App* endorseApp = app.add_subcommand(
      "endorse", "Endorse the next signing key with the current one, for a release that changes keys (docs/signing.md)");
  // The three options marked required here are enforced by the parser itself, since endorse takes
  // nothing from the project file.
  endorseApp->add_option("--key", endorse.key, "The current private signing key (the one players trust)")->required();
  endorseApp->add_option("--next", endorse.next, "The next public key: its KEY.pub or its 64 hexadecimal digits")->required();
  endorseApp->add_option("-o,--output", endorse.output, "The endorsement file to write (never replaced)")->required();
  endorseApp->add_option("--passphrase-file", endorse.passphraseFile, "The passphrase of an encrypted --key: this file's first line");
  keygenApp->add_option("--length", keygen.length, "Bytes: 16, 24 or 32 (AES-128, -192, -256)")->capture_default_str();
  keygenApp->add_option("--signing", keygen.signing,
                        "Write an Ed25519 signing key pair instead: the private key to this file (mode 0600, never "
                        "replaced) and the public key to <file>.pub");
  keygenApp->add_option("--passphrase-file", keygen.passphraseFile,
                        "With --signing: encrypt the private key with the first line of this file");

  ServeCommand serve;
  CLI::App* server = app.add_subcommand("serve", "Serve a folder over HTTP on 127.0.0.1, with byte ranges");
  server->add_option("folder", serve.root, "Folder to serve (for the player: the one holding hot/DLC/<platform>/; default: the project's site)");
  // The range check sees only what the command line gives. A port taken from the project file does
  // not pass through it; RunServe answers 2 for a port out of range.
  server->add_option("--port", serve.port, "Port 1-65535, or 0 for a free one (printed)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();

  PackCommand pack;
  CLI::App* packer = app.add_subcommand("pack", "Build bundles and the manifest from a folder of resources (rules: docs/packing.md)");
  packer->add_option("folder", pack.folder, "Resource folder (the project root holding Assets/...; default: the project's game)");
  packer->add_option("output", pack.output, "Output directory for the bundles (default: the project's site/hot/DLC/<platform>)");
  // A validator returns an empty string to accept and a message to refuse. This one looks at
  // nothing but a leading minus, so "-3" gets its own explanation; whether the rest is a number is
  // decided afterwards, when CLI11 converts the text.
  packer->add_option("--version", pack.version, "Also write the version list \"ver\" and the virtual disk \"res\" with this version (0 or more)")
      ->check(CLI::Validator(
          [](std::string& v) { return v.starts_with("-") ? "a version is 0 or more, not " + v : std::string(); },
          "0 or more", "NonNegativeVersion"));
  // The "!" makes the second name store false in the same field, so --compress and --no-compress
  // are two ways to set one bool and leaving both out keeps the struct's default.
  packer->add_flag("--compress,!--no-compress", pack.compress, "Compress assets with zstd where it pays (default on)");
  packer->add_option("-j,--jobs", pack.jobs,
                     "Read and compress on this many threads (default: one per processor this process may run on)")
      ->check(CLI::Validator(
          [](std::string& v) {
            // Digits only, and at most six of them, which keeps std::stoi below from throwing on
            // text or on overflow. "999999" passes, "1000000" is refused for its seven characters,
            // and "+4" or "4x" for a character that is no digit.
            const bool number = !v.empty() && v.size() <= 6 && v.find_first_not_of("0123456789") == std::string::npos;
            // The && matters: std::stoi runs only on text already found to be a short number. "0"
            // gets that far and is refused by the comparison, while "08" counts as 8.
            return number && std::stoi(v) >= 1 ? std::string() : "a thread count is a whole number of 1 or more, not " + v;
          },
          "1 or more", "ThreadCount"));
  packer->add_flag("--clean", pack.clean, "Also remove files of the old output that no pack wrote (stale bundles always go)");
  packer->add_flag("--json", pack.json, "Print what was written (names, sizes, hashes) as one JSON document");
  packer->add_option("--sign", pack.signKey,
                     "Sign the release with this private key (vestra keygen --signing): writes \"ver.sig\" beside "
                     "\"ver\" (needs --version)");
  packer->add_option("--passphrase-file", pack.passphraseFile, "The passphrase of an encrypted --sign key: this file's first line");
  packer->add_option("--endorsement", pack.endorsements,
                     "With --sign: carry these endorsements (vestra endorse), oldest first, the last endorsing the "
                     "--sign key, so players that trust an older key move to it (docs/signing.md, \"Changing keys\")");
  packer->add_option("--revoke", pack.revoke,
                     "With --sign: revoke this key (its key id, or its public key file); players refuse it from this "
                     "release on");
  packer->add_flag("--dry-run", pack.dryRun, "Write nothing: show what players of the output would download from this pack");
  packer->add_flag("--allow-downgrade", pack.allowDowngrade,
                   "Write a --version at or below the one the output holds (refused otherwise: players would go back)");
  packer->add_option("--patch-from", pack.patchFrom,
                     "Earlier packed releases (folders holding their \"ver\"): also write a patch from each to every "
                     "changed file that it makes clearly smaller, listed in \"ver.patches\" (needs --version; "
                     "docs/patches.md)");
  packer->add_option("--assembly-key", pack.assemblyKey,
                     "The script assembly's key (build-scripts --key): with --patch-from, also patches over the "
                     "decrypted assembly, for players that hold the key");

  // With this option the positional "output" changes meaning, from the folder that receives the
  // bundles to the root above all channels. For channel "beta" and platform "Linux" players are
  // served from OUTPUT/beta/Linux/.
  packer->add_option("--channel", pack.channel,
                     "Publish into this channel: OUTPUT is then the served tree's root (the base URL's folder); the "
                     "release is kept in OUTPUT/.releases/ and served from OUTPUT/<channel>/<platform>/ "
                     "(needs --version, --platform; docs/releasing.md)");
  packer->add_option("--platform", pack.platform, "With --channel: the platform folder (Linux, Android, iOS, ...)");
  // Adds promote, rollback and rollout, which RunReleaseCommand handles in the dispatch. It must
  // come before the list of commands is taken below, or their names would be refused as unknown.
  AddReleaseCommands(app);

  InspectCommand inspect;
  CLI::App* inspector = app.add_subcommand(
      "inspect", "Show what a version list \"ver\", a virtual disk \"res\", a bundle or a signature \"ver.sig\" holds");
  inspector->add_option("file", inspect.file, "The file")->required();
  inspector->add_option("--as", inspect.as, "Read it as: ver, res, bundle, sig, patches, keys (default: from its content and name)")
      ->check(CLI::IsMember({"ver", "res", "bundle", "sig", "patches", "keys"}));
  inspector->add_option("--public-key", inspect.publicKey,
                        "For a signature: check it with this public key (file, or 64 hexadecimal digits) and the ver beside it; "
                        "for a chain of keys \"ver.keys\": the built-in key it is followed from");
  inspector->add_flag("--json", inspect.json, "One JSON document instead of the text");

  PlayOptions play;
  CLI::App* player = app.add_subcommand("play", "Run the first scene's update pass until it hands over to the game");
  player->add_option("--app", play.appDir, "Application directory: built-in resources in <app>/builtin, packaged data in <app>/data (default: next to the executable)");
  player->add_option("--data", play.dataDir, "Writable data directory (the update goes to <data>/DLC)");
  player->add_option("--platform", play.platform, "Running platform: LinuxPlayer, Android, WindowsPlayer, OSXPlayer, IPhonePlayer, WebGLPlayer, ...");
  player->add_option("--scene", play.firstScene, "First scene among the built-in resources")->capture_default_str();
  // Repeating and separating by commas add to one list in the order given: `--base-url A,B
  // --base-url C` is A, B, C. A comma therefore always splits, even inside a URL.
  player->add_option("--base-url", play.baseURLs,
                     "Resource server base URL (its path ends in /hot/DLC/); file:///... reads a folder of this machine. "
                     "Repeat it (or separate by commas) for several servers of the same releases, tried in turn")
      ->delimiter(',');
  player->add_option("--max-downloads", play.maxDownloads, "Downloads at once (default: the first scene's, 3)")
      ->check(CLI::Range(1, 256));
  // The file has to exist when the command line is parsed; a wrong path ends as a usage error
  // before the player starts.
  player->add_option("--ca-file", play.caFile,
                     "Trust the certificate authorities of this PEM file for https instead of the system's store")
      ->check(CLI::ExistingFile);
  player->add_flag("--offline", play.offline, "Never ask the server; only copy the packaged resources");
  player->add_flag("--offline-start", play.offlineStart,
                   "When no server answers, start on the installed version if it is complete and verified (default: "
                   "the prompt)");
  // At least 1, so a new version always gets one start in which to report itself healthy.
  player->add_option("--trial-starts", play.trialStarts,
                     "Starts of a new version without a healthy report after which the next start rolls back to the "
                     "last good version")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  // From 0 up to 86400 seconds, which is one day.
  player->add_option("--trial-seconds", play.trialSeconds,
                     "With --scripts: game time after RunGame returned before a new version counts as healthy")
      ->check(CLI::Range(0.0, 86400.0))
      ->capture_default_str();
  player->add_flag("--vfs,!--no-vfs", play.enableVFS, "Keep downloaded files in the virtual disk (default on)");
  player->add_flag("--development", play.development, "Initialize the resource library in development mode");
  player->add_option("--game-scene", play.gameScene, "Game scene handed to the launcher");
  player->add_option("--ui", play.ui, "Screen: auto (a terminal when there is one), terminal, lines, json")
      ->check(CLI::IsMember({"auto", "terminal", "lines", "json"}))
      ->capture_default_str();
  // Kept apart from play.ui because --ui writes that field too; the two are merged after the
  // parse.
  bool playJson = false;
  player->add_flag("--json", playJson, "One JSON event per line on standard output (the same as --ui json)");
  // The value is split at commas first and each piece is checked on its own, so "ok,no" is two
  // answers. With ignore_case the accepted piece is also replaced by the spelling in the list:
  // "OK" arrives as "ok".
  player->add_option("--answer", play.answers,
                     "Answers to prompts without a terminal, in order, the last repeated: ok, no, 1..9 (default: no, "
                     "and the exit code says what failed)")
      ->delimiter(',')
      ->check(CLI::IsMember({"ok", "no", "yes", "y", "n", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, CLI::ignore_case));
  // As with pack's --version, only a leading minus is tested here. 0 is let through because it
  // means no time limit.
  player->add_option("--timeout", play.timeout, "Give up after this many seconds (0: never)")
      ->check(CLI::Validator(
          [](std::string& v) { return v.starts_with("-") ? "a time-out is 0 or more seconds, not " + v : std::string(); },
          "0 or more", "NonNegativeTimeout"));
  player->add_flag("--scripts", play.scripts, "Carry the launcher: after the hand-over, load the game scene and run its script assembly");
  player->add_option("--public-key", play.publicKey,
                     "Accept only releases signed with this key: the public key file (KEY.pub of vestra keygen "
                     "--signing) or its 64 hexadecimal digits");
  player->add_option("--key", play.key, "Key of the encrypted script assembly, 16, 24 or 32 bytes (default: --key-file, $VESTRA_SCRIPT_KEY, the launcher's)");
  player->add_option("--key-file", play.keyFile, "Read the script key from the first line of this file (keeps it out of `ps`)");
  player->add_flag("--fail-on-script-error", play.failOnScriptError, "With --scripts: exit 3 when the game's scripts raise an exception");
  player->add_option("--channel", play.channel,
                     "Release channel: ask <base-url><channel>/<platform>/ (default: none, <base-url><platform>/)");
  player->add_option("--app-version", play.appVersion, "This app's version (dotted numbers), for a rollout's minimum");
  player->add_option("--api-version", play.apiVersion, "This app's managed API version, for a rollout's minimum");
  player->add_option("--script-engine", play.scriptEngine, "Script execution engine: jit, interpreter")
      ->check(CLI::IsMember({"jit", "interpreter"}))
      ->capture_default_str();
  // Counted in game time at 60 frames a second, so 5 seconds are 300 frames.
  player->add_option("--game-seconds", play.gameSeconds, "With --scripts: how long the game scene runs, in game time (60 frames a second, paced in real time)")->capture_default_str();
  // PositiveNumber refuses 0 as well as negative values, so the interruption cannot be set to
  // strike at once or be turned off with 0.
  player->add_option("--stuck-after", play.stuckSeconds, "With --scripts: a script call still running this many seconds when the game's time is over is interrupted (exit 7)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();

  DiffCommand diff;
  CLI::App* differ = app.add_subcommand("diff", "What a player on OLD downloads to reach NEW (packed outputs, a player's <data>/DLC, or ver files)");
  differ->add_option("old", diff.from, "The release installed (\"none\": a first start without packaged data)")->required();
  differ->add_option("new", diff.to, "The release to reach")->required();
  differ->add_flag("--json", diff.json, "One JSON document instead of the table");

  InitCommand init;
  CLI::App* initApp = app.add_subcommand("init", "Make a game folder with a project file (vestra.json) that builds, packs, serves and plays as it is");
  initApp->add_option("name", init.name, "The folder to make (its name is the game's)")->required();
  initApp->add_option("--platform", init.platform, "The player's platform")->capture_default_str();
  initApp->add_option("--port", init.port, "The port `vestra serve` uses and the player asks")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();

  CLI::App* completion = app.add_subcommand("completion", "Print the shell completion script: eval \"$(vestra completion bash)\"");
  std::string shell = "bash";
  // "bash" is the only value that passes the check, so nothing reads the variable after the parse.
  // A second shell would need a choice where the script is printed.
  completion->add_option("shell", shell, "The shell")->check(CLI::IsMember({"bash"}))->capture_default_str();

  // Each command's help lists only the exit codes it can end with.
  demo->footer(ExitCodesHelp({0, 1, 2}));
  scriptsApp->footer(ExitCodesHelp({0, 1, 2}));
  keygenApp->footer(ExitCodesHelp({0, 1, 2}));
  endorseApp->footer(ExitCodesHelp({0, 1, 2}));
  server->footer(ExitCodesHelp({0, 1, 2}));
  packer->footer(ExitCodesHelp({0, 1, 2}));
  inspector->footer(ExitCodesHelp({0, 1, 2, 5}));
  player->footer(ExitCodesHelp({0, 1, 2, 3, 4, 5, 6, 7, 130}));
  completion->footer(ExitCodesHelp({0, 2}));
  initApp->footer(ExitCodesHelp({0, 1, 2}));
  differ->footer(ExitCodesHelp({0, 1, 2}));

  // Given a filter, get_subcommands goes through all registered commands; without one it returns
  // those already parsed, which are none at this point. The list is complete only because every
  // command has been added above.
  const std::vector<CLI::App*> commands = app.get_subcommands([](const CLI::App*) { return true; });
  // A word that names no command is refused by name (CLI11 would only say that one is required).
  if (argc > 1 && argv[1][0] != '-') {
    // Only the first argument is examined, and only when it is no option. In `vestra -q pakc` the
    // first argument is -q, so the mistyped word is left to the parser and its error.
    if (!CommandNamed(commands, argv[1])) return UnknownCommand(commands, argv[1], WantsJson(argc, argv));
  }
  // Worked out from the raw arguments before the parse, so that the error paths below can name the
  // command even when the parse stopped halfway.
  const std::string command = CommandOf(commands, argc, argv);
  try {
    // Fills the command structs. CLI11 also uses exceptions for --help and --version, and those
    // types derive from ParseError, so their handlers have to stand before the general one.
    // Otherwise asking for help would be reported as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // For help and version requests exit prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Goes through UsageError and not app.exit, so the message can name the command and follow a
    // request for JSON. WantsJson reads argv itself, because the bound --json flags cannot be
    // relied on after a failed parse.
    return UsageError(command, e.what(), WantsJson(argc, argv));
  }
  // An empty string means the options took effect. This runs before any command, so that its
  // output already follows -q, -v, --log and --color. A problem here ends with kExitError, passed
  // explicitly.
  if (std::string problem = ApplyOutputOptions(output); !problem.empty())
    return UsageError(command, problem, WantsJson(argc, argv), kExitError);
  // The dereference matters: *completion asks whether the command was given, while the pointer
  // itself is never null. The same test picks the command everywhere below. Completion is answered
  // before the project file is looked for, so it works the same in any folder.
  if (*completion) {
    std::fputs(BashCompletion(app).c_str(), stdout);
    return kExitSuccess;
  }
  // Done after the parse, so --json wins over --ui wherever the two stand on the command line.
  if (playJson) play.ui = "json";
  // Has to precede the dispatch, so that a command reading the built-in resources finds the path
  // already set.
  UseInstalledBuiltinResources();

  // init and diff return before the search for a project file, so neither is affected by one that
  // exists or cannot be read.
  if (*initApp) return RunInit(init);
  if (*differ) return RunDiff(diff);
  // The project file of the game folder fills in what the command line leaves out.
  if (*scriptsApp || *packer || *server || *player) {
    try {
      // Finding no project is no error in itself: a complete command line works anywhere, and the
      // check below speaks up only when something needed is still empty.
      if (std::optional<Project> project = FindProject()) {
        if (*scriptsApp) ApplyProject(*project, scripts);
        if (*packer) ApplyProject(*project, pack);
        // Whether --port was given cannot be told from its value, since 0 is both the default and
        // a valid request for a free port. The count lets ApplyProject tell `--port 0` from no
        // option at all.
        if (*server) ApplyProject(*project, serve, server->count("--port") > 0);
        if (*player) ApplyProject(*project, play);
      }
    } catch (const std::exception& e) {
      // An exception from finding or applying the project ends the run with kExitError; the
      // command is not started with half of its settings.
      return UsageError(command, e.what(), WantsJson(argc, argv), kExitError);
    }
    // Names the first gap only, in the order of the tests. `vestra pack` without a project lacks
    // both folder and output, and the message says "folder". play has no entry because it needs no
    // value at this point.
    const char* missing = *scriptsApp && scripts.sources.empty() ? "sources"
                          : *scriptsApp && scripts.game.empty()  ? "game"
                          : *packer && pack.folder.empty()       ? "folder"
                          : *packer && pack.output.empty()       ? "output"
                          : *server && serve.root.empty()        ? "folder"
                                                                 : nullptr;
    if (missing)
      return UsageError(command, std::string(missing) + " is required (or run it in a game folder with a " + kProjectFile +
                                     ": vestra init NAME)",
                        WantsJson(argc, argv));
  }
  // At most one of these tests holds, so their order does not matter, except that play comes last
  // without a test of its own. Each Run function returns the exit code of the process.
  if (*demo) return RunDemo(demoOptions);
  if (*keygenApp) return RunKeygen(keygen);
  if (*endorseApp) return RunEndorse(endorse);
  if (*scriptsApp) return RunBuildScripts(scripts);
  if (*packer) return RunPack(pack);
  if (*inspector) return RunInspect(inspect);
  // A negative result means that none of the release commands was chosen, and the dispatch goes
  // on. 0 and above is the exit code of the one that ran.
  if (int code = RunReleaseCommand(app); code >= 0) return code;
  if (*server) {
    // --quiet is an option of app, so the serve command learns of it here, right before it starts.
    // RunServe returns only once the server is stopped or could not start.
    serve.accessLog = !output.quiet;
    return RunServe(serve);
  }
  // Only play gets this far; the commands before it have all returned.
  RegisterDemoTypes();
  const int status = RunPlay(play);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return status;  // the sanitizers check the process at its exit
#else
  // The run is over and flushed: every file is closed, the downloads stopped, the scenes and the
  // scripts torn down (RunPlay). What is left are the process's tables (version lists, the disk's
  // index, the manifest's, tens of thousands of small allocations at 20,000 listed files), which
  // the system takes back at once; freeing them one by one took 10-15 ms of every start.
  std::fflush(nullptr);
  // _Exit runs no destructors, neither those of main's locals nor those of static objects, and no
  // atexit handlers. It does not write out buffers either, hence the fflush(nullptr) before it,
  // which covers every open C output stream. Work that must happen at the end of a run belongs in
  // RunPlay or before this line.
  std::_Exit(status);
#endif
}
