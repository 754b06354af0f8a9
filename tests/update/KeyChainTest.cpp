// Changing keys: the key section of "ver.sig" format 2 (what parses serializes back, format 1
// unchanged), the chain of keys a player follows from its built-in key through endorsements and
// revocations, and the chain file "ver.keys" verified again from the built-in key.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tessel::KeyChain;
using Tessel::KeyEndorsement;
using Tessel::Sha256;
using Tessel::SigningKey;
using Tessel::VersionSignature;
using vestra::test::TempDir;

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A signature file by `by` over a made-up list, carrying the endorsements and revocations.
VersionSignature Statement(const SigningKey& by, std::vector<KeyEndorsement> endorsements = {},
                           std::vector<Sha256::Digest> revoked = {}) {
  VersionSignature sig;
  sig.keyId = by.Public().Id();
  // Version and list are the same in each statement, so what a test sees accepted or refused
  // depends on the keys, endorsements and revocations alone.
  sig.version = 3;
  sig.listLength = 10;
  sig.listDigest = Sha256::Of(std::string_view("a list"));
  sig.files = {Sha256::Of(std::string_view("res"))};
  sig.endorsements = std::move(endorsements);
  sig.revoked = std::move(revoked);
  // Signing comes last because the message is built from the fields above, key section included; a
  // field set after this line would not be what was signed.
  sig.signature = by.Sign(sig.SignedMessage());
  return sig;
}

// Fresh keys for each test, so expected ids are computed from them and not written down as
// constants. e12 reads "k1 endorses k2" and e23 "k2 endorses k3"; nobody here endorses `other`.
struct Keys {
  SigningKey k1 = SigningKey::Generate(), k2 = SigningKey::Generate(), k3 = SigningKey::Generate(),
             other = SigningKey::Generate();
  // The initializers sign with k1 and k2, so the endorsements must stay declared after the keys.
  KeyEndorsement e12 = Tessel::Endorse(k1, k2.Public()), e23 = Tessel::Endorse(k2, k3.Public());
};

TEST(VersionSignatureKeys, Format2ParsesBackAndFormat1StaysAsItWas) {
  Keys keys;
  const VersionSignature plain = Statement(keys.k1);
  const Bytes one = plain.Serialize();
  EXPECT_EQ(one[4], 1) << "no key statement: format 1";
  // The made-up list names one file, so there is one 32-byte digest between header and signature:
  // 92 + 32 + 64 = 188 bytes.
  EXPECT_EQ(one.size(), VersionSignature::kHeaderSize + 32 + VersionSignature::kSignatureSize);
  const VersionSignature rotated = Statement(keys.k2, {keys.e12}, {keys.other.Public().Id()});
  const Bytes two = rotated.Serialize();
  EXPECT_EQ(two[4], 2);
  // The key section adds a revoked count (4), one revoked key id (32), an endorsement count (4)
  // and one endorsement.
  EXPECT_EQ(two.size(), one.size() + 4 + 32 + 4 + KeyEndorsement::kSize);
  // The key section follows the digests, and the signature covers it.
  EXPECT_TRUE(std::equal(one.begin() + 8, one.begin() + 12, two.begin() + 8));
  auto parsed = VersionSignature::Parse(two);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value().Serialize(), two);
  EXPECT_EQ(parsed.value().revoked, rotated.revoked);
  ASSERT_EQ(parsed.value().endorsements.size(), 1u);
  EXPECT_TRUE(parsed.value().endorsements[0].VerifiedBy(keys.k1.Public()));

  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string error;
  };
  // Offset 92 + 32 = 124, where the key section starts in `two`. The revoked count is at 124 to
  // 127, the revoked id at 128 to 159 and the endorsement count at 160 to 163, lowest byte first.
  const size_t section = VersionSignature::kHeaderSize + 32;
  // The two count cases change one byte of a count that was 1. Setting the top byte of the revoked
  // count to 0x80 makes it -2147483647, and setting the third byte of the endorsement count to
  // 0x7f makes it 8323073, far more than the file can hold.
  const Case cases[] = {
      {"cut short", [](Bytes& b) { b.pop_back(); }, "does not match its 1 records and its key section"},
      {"a byte more", [](Bytes& b) { b.push_back(0); }, "does not match its 1 records and its key section"},
      {"a negative revoked count", [&](Bytes& b) { b[section + 3] = 0x80; }, "its key section"},
      {"a huge endorsement count", [&](Bytes& b) { b[section + 4 + 32 + 2] = 0x7f; }, "its key section"},
      {"an empty key section", [&](Bytes& b) {
         // Cuts out the whole key section and keeps the 64 bytes of signature at the end.
         b.erase(b.begin() + std::ptrdiff_t(section), b.end() - 64);
         // Eight zero bytes are two counts of 0. The format field still says 2, and a format 2
         // file has to state something about keys; without statements it would have to be format
         // 1.
         b.insert(b.end() - 64, 8, 0);
       }, "an empty key section"},
  };
  for (const Case& c : cases) {
    Bytes b = two;
    c.change(b);
    // Parse gets no key, so these refusals come from the layout, not from the signature, which the
    // edits have also made stale.
    auto refused = VersionSignature::Parse(b);
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_NE(refused.error().find(c.error), std::string::npos) << c.what << ": " << refused.error();
  }

  // An endorsement file.
  const Bytes file = keys.e12.FileBytes();
  auto endorsement = KeyEndorsement::ParseFile(file);
  ASSERT_TRUE(endorsement.ok());
  EXPECT_EQ(endorsement.value().FileBytes(), file);
  // One byte short is refused, and so, on the next line, is a signature file passed off as an
  // endorsement.
  EXPECT_FALSE(KeyEndorsement::ParseFile(Bytes(file.begin(), file.end() - 1)).ok());
  EXPECT_FALSE(KeyEndorsement::ParseFile(one).ok());
}

// A player built with k1 meets releases one after the other; each either is accepted (and its
// chain is the player's from then on) or refused with the reason.
TEST(KeyChain, FollowsEndorsementsFromTheCurrentKeyAndRefusesRevokedAndSupersededKeys) {
  Keys keys;
  const auto id = [](const SigningKey& k) { return k.Public().Id(); };
  const KeyEndorsement forged = [&] {  // claims k1 endorses `other`, signed by `other`
    KeyEndorsement e;
    e.signer = id(keys.k1);
    e.next = keys.other.Public().raw();
    // The signer field names the player's current key, so the endorsement fits the chain by its
    // ids, and only the check of its signature can refuse it.
    e.signature = keys.other.Sign(e.SignedMessage());
    return e;
  }();
  // One release offered to the player. `refused` is a part of the expected reason, not the whole
  // text.
  struct Step {
    VersionSignature sig;
    std::string refused;  // "" accepted
    std::string current;  // after it: the current key's id text ("" unchecked)
  };
  struct Scenario {
    const char* what;
    std::vector<Step> steps;
    const SigningKey* builtIn = nullptr;  // nullptr: k1
  };
  // Key ids as text for the expected messages. Some reasons quote just the first 16 characters of
  // an id, hence the substr calls below.
  const std::string k1 = Sha256::Text(id(keys.k1)), k2 = Sha256::Text(id(keys.k2)), k3 = Sha256::Text(id(keys.k3));
  // The steps of a scenario build on each other. In "announced ahead", k1's release carries e12,
  // so the current key becomes k2, yet k1 may sign once more because k2 has signed nothing so far.
  // The third step is k2's first release, and from then on k1 is refused. In "one release changes
  // the key" the endorsement and k2's first signature arrive together, so k1 is refused at once. A
  // later release may repeat e12: an endorsement already followed is passed over.
  const Scenario scenarios[] = {
      {"one release changes the key",
       {{Statement(keys.k1), "", k1},
        {Statement(keys.k2, {keys.e12}), "", k2},
        {Statement(keys.k1), "which this player no longer accepts: the key " + k2.substr(0, 16), k2},
        {Statement(keys.k2), "", k2},
        {Statement(keys.k2, {keys.e12}), "", k2}}},
      {"the next key announced ahead: the old key signs until the new one has",
       {{Statement(keys.k1, {keys.e12}), "", k2},
        {Statement(keys.k1), "", k2},
        {Statement(keys.k2), "", k2},
        {Statement(keys.k1), "which this player no longer accepts", k2}}},
      {"a player that skipped releases follows the whole chain",
       {{Statement(keys.k3, {keys.e12, keys.e23}), "", k3}, {Statement(keys.k2), "no longer accepts", k3}}},
      {"endorsements out of order",
       {{Statement(keys.k3, {keys.e23, keys.e12}), "is not this player's current key " + k1.substr(0, 16), k1}}},
      {"an endorsement by a key the player does not trust",
       {{Statement(keys.k3, {keys.e23}), "by the key " + k2.substr(0, 16) + "..., which is not this player's current key", k1}}},
      {"a forged endorsement of the current key", {{Statement(keys.other, {forged}), "does not verify", k1}}},
      {"signed with another key", {{Statement(keys.other), "it was signed with another key (key id", k1}}},
      {"a revoked key is refused from then on, also as an endorser",
       {{Statement(keys.k2, {keys.e12}, {id(keys.k1)}), "", k2},
        {Statement(keys.k1), "it was signed with the revoked key " + k1, k2},
        {Statement(keys.other, {keys.e12, Tessel::Endorse(keys.k1, keys.other.Public())}),
         "it carries an endorsement signed with the revoked key " + k1, k2},
        {Statement(keys.k2, {keys.e12}), "", k2},
        {Statement(keys.k3, {keys.e12, keys.e23}), "", k3}}},
      {"a revoked key cannot be endorsed",
       {{Statement(keys.k1, {}, {id(keys.k2)}), "", k1}, {Statement(keys.k2, {keys.e12}), "it endorses the revoked key " + k2, k1}}},
      {"a list cannot revoke its own key",
       {{Statement(keys.k2, {keys.e12}, {id(keys.k2)}), "it revokes the key " + k2.substr(0, 16), k1}}},
      {"an application built with the new key passes over the endorsements of the keys before it",
       {{Statement(keys.k2, {keys.e12}, {id(keys.k1)}), "", k2},
        {Statement(keys.k3, {keys.e12, keys.e23}), "", k3},
        {Statement(keys.k2), "no longer accepts", k3}},
       &keys.k2},
      {"an endorsement back to a key of the chain adds nothing",
       {{Statement(keys.k2, {keys.e12, Tessel::Endorse(keys.k2, keys.k1.Public())}), "", k2},
        {Statement(keys.k1), "no longer accepts", k2}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // Each scenario starts from a player that knows its built-in key and nothing else.
    KeyChain chain((s.builtIn ? *s.builtIn : keys.k1).Public());
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      auto admitted = chain.Admit(step.sig);
      if (step.refused.empty()) {
        ASSERT_TRUE(admitted.ok()) << "step " << i << ": " << admitted.error();
        EXPECT_EQ(admitted.value().signer.Id(), step.sig.keyId);
        // Admit hands the extended chain back in its result, so it has to be stored here for the
        // next step to build on it.
        chain = admitted.value().chain;
      } else {
        // A refused step leaves `chain` as it was, so the checks below and the next step run
        // against the state from before it.
        ASSERT_FALSE(admitted.ok()) << "step " << i;
        EXPECT_NE(admitted.error().find(step.refused), std::string::npos) << "step " << i << ": " << admitted.error();
      }
      // Checked after refusals too: a refused release must not move the current key.
      EXPECT_EQ(Sha256::Text(chain.Current().Id()), step.current) << "step " << i;
      // What was accepted is read back from the chain file the same way.
      std::string ignored;
      // The same built-in key is needed here, because the file's statements are verified starting
      // from it.
      const KeyChain again = KeyChain::FromFile((s.builtIn ? *s.builtIn : keys.k1).Public(), chain.FileBytes(), &ignored);
      EXPECT_EQ(ignored, "") << "step " << i;
      // Equal bytes alone would not show that the state rebuilt from them is equal as well, so the
      // revocations, the proven keys and the current key are compared one by one.
      EXPECT_EQ(again.FileBytes(), chain.FileBytes()) << "step " << i;
      EXPECT_EQ(again.revoked(), chain.revoked()) << "step " << i;
      EXPECT_EQ(again.proven(), chain.proven()) << "step " << i;
      EXPECT_EQ(again.Current().Id(), chain.Current().Id()) << "step " << i;
    }
  }
}

// A chain file written by anyone adds no key: it is verified again from the built-in key, and
// everything from the first statement that does not verify on is ignored, with the reason.
TEST(KeyChain, AChainFileThatDoesNotVerifyAddsNoTrust) {
  Keys keys;
  KeyChain chain(keys.k1.Public());
  // Two statements lead from k1 to k3. The second needs just e23, because k2 is the current key by
  // the time it is admitted.
  chain = chain.Admit(Statement(keys.k2, {keys.e12})).value().chain;
  chain = chain.Admit(Statement(keys.k3, {keys.e23})).value().chain;
  const Bytes good = chain.FileBytes();
  // The file as it was after the first of the two statements, used below for a count that is too
  // high.
  const Bytes first = KeyChain(keys.k1.Public()).Admit(Statement(keys.k2, {keys.e12})).value().chain.FileBytes();
  // A statement by a key the player does not trust, made to look like the chain's.
  KeyChain forger(keys.other.Public());
  // This file is consistent when followed from `other`. A player built with k1 stops at its first
  // statement, whose endorsement is signed by a key that is not its current one.
  const Bytes forged = forger.Admit(Statement(keys.k2, {Tessel::Endorse(keys.other, keys.k2.Public())})).value().chain.FileBytes();

  struct Case {
    const char* what;
    Bytes file;
    std::string ignored;  // in the reason; "" none
    const SigningKey* current;
  };
  Bytes changed = good;
  // Damages statement 2 and leaves statement 1 whole, so loading should stop at k2.
  changed[changed.size() - 1] ^= 1;  // the last statement's signature
  Bytes longer = good;
  longer.push_back(7);
  Bytes wrongCount = first;
  // Byte 8 is the lowest byte of the statement count.
  wrongCount[8] = 2;  // says two statements, holds one
  // The expected key shows how far each file was followed: k3 when both statements verify, k2
  // after the first alone, k1 when nothing is taken over. An appended byte is reported but costs
  // no key, since both statements before it verify.
  const Case cases[] = {
      {"as written", good, "", &keys.k3},
      {"the last statement changed", changed, "its statement 2 of 2 does not verify", &keys.k2},
      {"a byte appended", longer, "does not end after its statements", &keys.k3},
      {"a count above what it holds", wrongCount, "cut short at statement 2 of 2", &keys.k2},
      {"a statement by another key", forged, "its statement 1 of 1 does not verify: it carries an endorsement", &keys.k1},
      {"not a chain file", BytesOf("garbage"), "it is not a chain of keys", &keys.k1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Each case overwrites the file of the case before, and Load takes the directory with its
    // closing slash.
    dir.Write(KeyChain::Filename, std::string(c.file.begin(), c.file.end()));
    std::string ignored;
    const KeyChain loaded = KeyChain::Load(keys.k1.Public(), dir.path().string() + "/", &ignored);
    if (c.ignored.empty()) EXPECT_EQ(ignored, "") << c.what;
    else EXPECT_NE(ignored.find(c.ignored), std::string::npos) << c.what << ": " << ignored;
    EXPECT_EQ(loaded.Current().Id(), c.current->Public().Id()) << c.what;
  }
  // Saved atomically, and a chain of the built-in key alone leaves no file.
  chain.Save(dir.path().string() + "/");
  // `chain` was built in memory and never loaded, so equal bytes here check what Save writes.
  EXPECT_EQ(BytesOf(dir.Read(KeyChain::Filename)), good);
  EXPECT_FALSE(dir.Exists(std::string(KeyChain::Filename) + ".tmp"));
  // The file saved just above is still there, so this shows that Save removes an existing chain
  // file and does not merely skip writing one.
  KeyChain(keys.k1.Public()).Save(dir.path().string() + "/");
  EXPECT_FALSE(dir.Exists(KeyChain::Filename));
  std::string ignored;
  // A missing file is the normal state of a player whose key never changed: Load returns the
  // built-in key alone and gives no reason.
  EXPECT_EQ(KeyChain::Load(keys.k1.Public(), dir.path().string() + "/", &ignored).keys().size(), 1u);
  EXPECT_EQ(ignored, "");
}

// The packer's signer: a release without key statements is signed as before (format 1, the
// same bytes); with them it checks that they lead to the signing key.
TEST(SignRelease, WritesFormat2OnlyWithKeyStatementsThatLeadToTheSigningKey) {
  Keys keys;
  TempDir dir;
  dir.Write("res", "the data file");
  // Writes the list "ver" with version 4, which SignRelease signs, so it has to run first.
  Tessel::Versions::BuildVersions(dir.path().string(), {}, 4);
  const VersionSignature before = Tessel::SignRelease(dir.path().string(), keys.k1);
  const std::string plain = dir.Read("ver.sig");
  // 156 is the 92-byte header plus the 64-byte signature; each listed file adds a 32-byte digest.
  EXPECT_EQ(plain.size(), 156u + 32u * before.files.size());
  EXPECT_EQ(plain[4], 1);
  Tessel::SignRelease(dir.path().string(), keys.k1, {});
  // Whole files can be compared because Ed25519 is deterministic: the same key and message give
  // the same signature.
  EXPECT_EQ(dir.Read("ver.sig"), plain) << "no statements: the same bytes";
  {
    // Format 1 as laid out byte by byte in docs/signing.md, built here independently.
    const std::string list = dir.Read("ver");
    std::string expected = "VSIG";
    // Appends the value's bytes as they lie in memory, which is the file's order on a
    // little-endian machine.
    const auto i32 = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    const auto digest = [&](const Sha256::Digest& d) { expected.append(reinterpret_cast<const char*>(d.data()), 32); };
    i32(1);
    i32(1);
    digest(keys.k1.Public().Id());
    i32(4);
    const int64_t length = int64_t(list.size());
    expected.append(reinterpret_cast<const char*>(&length), 8);
    digest(Sha256::Of(std::string_view(list)));
    i32(int32_t(before.files.size()));
    const auto read = Tessel::ReadVersionList(BytesOf(list));
    ASSERT_TRUE(read.ok());
    // The digests are taken from the files on disk, in the order of the list's records, and not
    // from what SignRelease returned, so a wrong digest there would show.
    for (const auto& record : read.value().second) digest(*Sha256::OfFile((dir.path() / record.name).string()));
    // `expected` ends where the signature starts: 92 bytes plus 32 for each file.
    ASSERT_EQ(plain.size(), expected.size() + 64);
    EXPECT_EQ(plain.substr(0, expected.size()), expected);
    // What is signed is kContext followed by the file's bytes up to the signature. The context is
    // not stored in the file, so it has to be put in front here.
    const std::string message = std::string(VersionSignature::kContext) + expected;
    EXPECT_TRUE(keys.k1.Public().Verify(BytesOf(message), BytesOf(plain.substr(expected.size()))));
  }

  // Replaces "ver.sig" with one signed by k3 that carries both endorsements and revokes `other`.
  Tessel::SignRelease(dir.path().string(), keys.k3, {{keys.e12, keys.e23}, {keys.other.Public().Id()}});
  const Bytes two = BytesOf(dir.Read("ver.sig"));
  EXPECT_EQ(two[4], 2);
  KeyChain chain(keys.k1.Public());
  // The player knows k1 alone and reaches k3 through e12 and e23, both taken from this one
  // signature file.
  auto verified = Tessel::VerifyVersionList(BytesOf(dir.Read("ver")), two, chain);
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified.value().chain.Current().Id(), keys.k3.Public().Id());
  EXPECT_EQ(verified.value().chain.revoked(), std::vector<Sha256::Digest>{keys.other.Public().Id()});
  EXPECT_EQ(verified.value().list.version, 4);
  // The list is checked as with one key.
  std::string list = dir.Read("ver");
  // The length stays the same, so the changed byte can be noticed only through the list's digest.
  list[0] = 9;
  auto changed = Tessel::VerifyVersionList(BytesOf(list), two, chain);
  ASSERT_FALSE(changed.ok());
  EXPECT_NE(changed.error().find("the list was changed after it was signed"), std::string::npos) << changed.error();

  struct Case {
    const char* what;
    const SigningKey* by;
    Tessel::KeyStatements statements;
    std::string error;
  };
  // In the first case e23 ends at k3 but e12 is signed by k1, so the two do not join. In the
  // second, e12 ends at k2 while k3 signs. The last two revoke a key that the same release relies
  // on.
  const Case cases[] = {
      {"out of order", &keys.k3, {{keys.e23, keys.e12}, {}}, "the endorsements do not form one chain"},
      {"not ending at the signing key", &keys.k3, {{keys.e12}, {}}, "not the signing key"},
      {"revoking the signing key", &keys.k2, {{keys.e12}, {keys.k2.Public().Id()}}, "the key it is signed with"},
      {"revoking an endorsed key", &keys.k3, {{keys.e12, keys.e23}, {keys.k2.Public().Id()}}, "which an endorsement"},
  };
  for (const Case& c : cases) {
    // Stays empty if SignRelease does not throw; the expected text is then not found and the case
    // fails.
    std::string error;
    try {
      Tessel::SignRelease(dir.path().string(), *c.by, c.statements);
    } catch (const Tessel::SigningError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
