/*
 * Declares the options of the rollout, promote and rollback subcommands and runs the one that was
 * typed. AddReleaseCommands binds each option to a field of a command object in this file, the
 * CLI11 parse fills the fields, and RunReleaseCommand hands the matching object to its Run
 * function. CLI11 keeps references to the fields, so the objects have to outlive the parse and
 * cannot be locals of AddReleaseCommands.
 */
#include "vestra/tools/ReleaseOptions.h"

#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Releases.h"

namespace vestra::tools {

namespace {

// The Run functions read a negative number or an empty text in these as "not given", so a new
// optional field needs a default of that kind.
PromoteCommand promote;
RollbackCommand rollback;
RolloutCommand rollout;
// Null until AddReleaseCommands has run. The CLI::App that made the subcommands owns them, so
// nothing is deleted here.
CLI::App* rolloutApp = nullptr;
CLI::App* promoteApp = nullptr;
CLI::App* rollbackApp = nullptr;

// Refuses a typed minus sign, because the Run functions take negative numbers for options left
// out. For CLI11 an empty result means valid and other text is the error message. Just the sign is
// checked here; whether the rest is a number shows when CLI11 converts it. The pointer what is
// captured as it is, so it has to outlive the option, as a literal does.
CLI::Validator NonNegative(const char* what) {
  return CLI::Validator(
      [what](std::string& v) { return v.starts_with("-") ? std::string(what) + " is 0 or more, not " + v : std::string(); },
      "0 or more", "NonNegative");
}

}  // namespace

// Only single values are checked here. Rules between options, such as --from needing --version and
// --percent, or --pause against --resume, are checked in RunRollout, which answers with the usage
// code.
void AddReleaseCommands(CLI::App& app) {
  rolloutApp = app.add_subcommand(
      "rollout", "Offer a release to a share of a channel's installs, change or pause that share, or finish it "
                 "(docs/releasing.md)");
  rolloutApp->add_option("root", rollout.root, "The served tree's root: the folder of the players' base URL (…/hot/DLC)")
      ->required();
  rolloutApp->add_option("--platform", rollout.platform, "The platform folder (Linux, Android, iOS, ...)")->required();
  rolloutApp->add_option("--channel", rollout.channel, "The channel whose installs get the release")->required();
  // Not required, because its presence decides what RunRollout does: with it a rollout starts,
  // without it the one under way is changed or finished.
  rolloutApp->add_option("--from", rollout.from, "Start a rollout of a kept release of this channel (with --version)");
  rolloutApp->add_option("--version", rollout.version, "With --from: the release to roll out")->check(NonNegative("a version"));
  // CLI11 applies the range to typed values, so the negative number that means "not given" does
  // not fail it.
  rolloutApp->add_option("--percent", rollout.percent, "The share of installs that take it, 0-100")
      ->check(CLI::Range(0, 100));
  rolloutApp->add_flag("--pause", rollout.pause, "No install takes it from now on (those that have it keep it)");
  rolloutApp->add_flag("--resume", rollout.resume, "Undo --pause");
  rolloutApp->add_flag("--finish", rollout.finish, "Serve the release to every install; the rollout ends");
  // The dash is needed to remove a limit, since an empty text already means that the limit stays
  // as it is. For --min-api-version a 0 does the same.
  rolloutApp->add_option("--min-app-version", rollout.minAppVersion,
                         "Installs of an older app (dotted numbers, the Updater's appVersion) stay on the stable "
                         "release; - for none");
  rolloutApp->add_option("--min-api-version", rollout.minApiVersion,
                         "Installs of an older managed API (the Updater's apiVersion) stay on the stable release; 0 for none")
      ->check(NonNegative("a version"));
  rolloutApp->add_option("--sign", rollout.signKey, "Sign the release info with this private key (needed for signed channels)");
  rolloutApp->add_option("--passphrase-file", rollout.passphraseFile, "The passphrase of an encrypted --sign key: this file's first line");
  rolloutApp->add_flag("--json", rollout.json, "What was published, as one JSON document");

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
  rollbackApp->add_option("--endorsement", rollback.endorsements,
                          "With --sign: carry these endorsements (vestra endorse), oldest first, as pack --endorsement");
  rollbackApp->add_option("--revoke", rollback.revoke, "With --sign: revoke this key (its key id, or its public key file)");
  rollbackApp->add_flag("--json", rollback.json, "What was published, as one JSON document");
  // The three Run functions share one set of exit codes, so one footer text fits them all.
  for (CLI::App* command : {rolloutApp, promoteApp, rollbackApp}) command->footer(ExitCodesHelp({0, 1, 2}));
}

// A CLI::App converts to true once it was parsed, which tells the typed subcommand from the
// others. The null tests cover a call before AddReleaseCommands.
int RunReleaseCommand(const CLI::App&) {
  if (promoteApp && *promoteApp) return RunPromote(promote);
  if (rollbackApp && *rollbackApp) return RunRollback(rollback);
  if (rolloutApp && *rolloutApp) return RunRollout(rollout);
  return -1;
}

}  // namespace vestra::tools
