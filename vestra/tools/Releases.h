// Release channels on the server's tree (docs/releasing.md): every published release is kept
// as it was published, beside the folder that players of its channel are served, with a history
// of what each channel served; `promote` serves a kept release on another channel, `rollback`
// serves an earlier release's content as a new, higher version.
//
//   <root>/<channel>/<platform>/                      what players of the channel are served
//   <root>/.releases/<channel>/<platform>/<version>/  each release, never changed once written
//   <root>/.releases/<channel>/<platform>/history.json
//
// <root> is the folder the players' base URL names (…/hot/DLC/). ".releases" is hidden: nginx
// and `vestra serve` answer 404 for it, so only the served folders are public. Every served
// folder is replaced in one step (a fresh folder of hard links to the kept release swapped into
// place), so a server shows the old release or the new one, never a mix.
#pragma once

#include <string>
#include <vector>

namespace vestra::tools {

// `vestra promote ROOT --platform P --from A --to B [--version N]`: serves release N of channel A
// (default: the one A serves now) on channel B, the same bytes (the same "ver", "ver.sig",
// "ver.patches", bundles and patches), kept as B's release N too.
struct PromoteCommand {
  std::string root;
  std::string platform;
  std::string from;
  std::string to;
  int version = -1;
  bool json = false;
};

// `vestra rollback ROOT --platform P --channel C --to N [--version M] [--sign KEY]`: publishes a
// new release M (default: one above every release of C) whose "ver" lists exactly release N's
// files, signed again with KEY (needed when N was signed), with patches from what C serves now.
// Installed players move forward to M and get N's content.
struct RollbackCommand {
  std::string root;
  std::string platform;
  std::string channel;
  int to = -1;
  int version = -1;
  std::string signKey;
  std::string passphraseFile;
  // As `vestra pack --endorsement/--revoke`: a rollback signed with a newer key still reaches
  // players that trust an older one (docs/signing.md, "Changing keys").
  std::vector<std::string> endorsements;
  std::vector<std::string> revoke;
  bool json = false;
};

// `vestra rollout ROOT --platform P --channel C --from S --version N --percent X [--sign KEY]`
// offers kept release N of channel S to X% of C's installs: C's folder keeps serving its stable
// release, with N in its folder "candidate/" and the signed release info "ver.release" beside
// "ver". Without --from it changes the rollout under way (--percent, --pause, --resume, the
// minimum versions); --finish serves the candidate to everyone.
struct RolloutCommand {
  std::string root;
  std::string platform;
  std::string channel;
  std::string from;
  int version = -1;
  int percent = -1;  // -1: unchanged
  bool pause = false;
  bool resume = false;
  bool finish = false;
  std::string minAppVersion;  // "-": none
  int minApiVersion = -1;     // -1: unchanged
  std::string signKey;
  std::string passphraseFile;
  bool json = false;
};

int RunPromote(const PromoteCommand& command);
int RunRollout(const RolloutCommand& command);
int RunRollback(const RollbackCommand& command);

}  // namespace vestra::tools
