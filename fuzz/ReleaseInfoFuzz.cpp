// The release info "ver.release" of a staged rollout (docs/releasing.md): the input is the whole
// file.
//
// ReleaseInfo::Parse never throws; what it reads serializes back to the same bytes and names a
// plain candidate folder and a percent of 0-100. Check with the harness's key accepts exactly an
// info the key signed: the harness signs the parsed info itself, which must then pass, and must
// fail once its percent changes.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SignatureInput.h"
#include "vestra/update/Channel.h"
#include "vestra/update/ReleaseInfo.h"
#include "vestra/update/Signature.h"

namespace {

std::vector<uint8_t> Message(const Tessel::ReleaseInfo& info) {
  std::vector<uint8_t> message(Tessel::ReleaseInfo::kContext.begin(), Tessel::ReleaseInfo::kContext.end());
  const std::vector<uint8_t> part = info.SignedPart();
  message.insert(message.end(), part.begin(), part.end());
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Tessel::ReleaseInfo;
  vestra::fuzz::Quiet();
  const std::span<const uint8_t> bytes(data, size);
  auto parsed = ReleaseInfo::Parse(bytes);
  if (!parsed.ok()) {
    VESTRA_FUZZ_CHECK(!parsed.error().empty(), "a refused info without a reason");
    return 0;
  }
  ReleaseInfo info = parsed.value();
  VESTRA_FUZZ_CHECK(info.Serialize() == std::vector<uint8_t>(bytes.begin(), bytes.end()),
                    "a parsed info does not serialize back");
  VESTRA_FUZZ_CHECK(info.percent >= 0 && info.percent <= 100, "a percent outside 0-100 was kept");
  VESTRA_FUZZ_CHECK(!info.candidateFolder.empty() && Tessel::Channel::Problem(info.candidateFolder).empty(),
                    "an unsafe candidate folder was kept");
  const Tessel::SigningPublicKey key = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey());
  const bool accepted = ReleaseInfo::Check(info, bytes, key).empty();
  info.algorithm = 1;
  info.keyId = key.Id();
  info.signature = vestra::fuzz::FuzzSign(Message(info));
  const std::vector<uint8_t> resigned = info.Serialize();
  VESTRA_FUZZ_CHECK(ReleaseInfo::Check(info, resigned, key).empty(), "an info the key signed is refused");
  if (accepted) VESTRA_FUZZ_CHECK(resigned == std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                  "an accepted info is not what the key signs");
  ReleaseInfo changed = info;
  changed.percent = (info.percent + 1) % 101;
  std::vector<uint8_t> forged = changed.Serialize();
  VESTRA_FUZZ_CHECK(!ReleaseInfo::Check(changed, forged, key).empty(), "a changed info passes its signature");
  const int place = ReleaseInfo::Bucket("0123456789abcdef0123456789abcdef", info.channel, info.candidateVersion);
  VESTRA_FUZZ_CHECK(place >= 0 && place < 100, "a place outside 0-99");
  return 0;
}
