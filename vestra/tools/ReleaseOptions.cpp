#include "vestra/tools/ReleaseOptions.h"

#include "vestra/tools/Releases.h"

namespace vestra::tools {

namespace {

PromoteCommand promote;
RollbackCommand rollback;
CLI::App* promoteApp = nullptr;
CLI::App* rollbackApp = nullptr;

CLI::Validator NonNegative(const char* what) {
  return CLI::Validator(
      [what](std::string& v) { return v.starts_with("-") ? std::string(what) + " is 0 or more, not " + v : std::string(); },
      "0 or more", "NonNegative");
}

}  // namespace

void AddReleaseCommands(CLI::App& app) {
  promoteApp = app.add_subcommand(
      "promote", "Serve a kept release of one channel on another, the same bytes and signature (docs/releasing.md)");
  promoteApp->add_option("root", promote.root, "The served tree's root: the folder of the players' base URL (…/hot/DLC)")
      ->required();
  promoteApp->add_option("--platform", promote.platform, "The platform folder (Linux, Android, iOS, ...)")->required();
  promoteApp->add_option("--from", promote.from, "The channel the release was published to")->required();
  promoteApp->add_option("--to", promote.to, "The channel that serves it next")->required();
  promoteApp->add_option("--version", promote.version, "The release (default: the one --from serves now)")
      ->check(NonNegative("a version"));
  promoteApp->add_flag("--json", promote.json, "What was published, as one JSON document");

  rollbackApp = app.add_subcommand(
      "rollback",
      "Serve an earlier release's content again as a new, higher version, so installed players move forward to it");
  rollbackApp->add_option("root", rollback.root, "The served tree's root: the folder of the players' base URL (…/hot/DLC)")
      ->required();
  rollbackApp->add_option("--platform", rollback.platform, "The platform folder (Linux, Android, iOS, ...)")->required();
  rollbackApp->add_option("--channel", rollback.channel, "The channel to roll back")->required();
  rollbackApp->add_option("--to", rollback.to, "The kept release whose content is served again")
      ->required()
      ->check(NonNegative("a version"));
  rollbackApp->add_option("--version", rollback.version,
                          "The new release's version (default: one above every release of the channel)")
      ->check(NonNegative("a version"));
  rollbackApp->add_option("--sign", rollback.signKey, "Sign the new version list with this private key (needed when the release was signed)");
  rollbackApp->add_option("--passphrase-file", rollback.passphraseFile, "The passphrase of an encrypted --sign key: this file's first line");
  rollbackApp->add_flag("--json", rollback.json, "What was published, as one JSON document");
}

int RunReleaseCommand(const CLI::App&) {
  if (promoteApp && *promoteApp) return RunPromote(promote);
  if (rollbackApp && *rollbackApp) return RunRollback(rollback);
  return -1;
}

}  // namespace vestra::tools
