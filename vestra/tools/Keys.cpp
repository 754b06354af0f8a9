/*
 * Makes script keys and signing key pairs, finds the script key a command should use, and turns
 * key files and key ids into the endorsements and revocations of a release. RunKeygen and
 * RunEndorse are the command ends: their helpers throw std::runtime_error, which is caught there
 * or in MakeSigningKeyPair, printed to stderr and turned into an exit code. ScriptKey,
 * RevokedKeyId and LoadKeyStatements let exceptions through, so their callers must catch them. No
 * state is kept between calls.
 */
#include "vestra/tools/Keys.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/packer/Signing.h"

namespace vestra::tools {

std::string KeyLengthProblem(const std::string& key) {
  // size() counts bytes, not characters: 15 ASCII letters and one "é" in UTF-8 make 17 bytes and
  // are refused, although they look like 16 characters.
  const size_t n = key.size();
  if (n == 16 || n == 24 || n == 32) return {};
  return "the key has " + std::to_string(n) + (n == 1 ? " byte" : " bytes") +
         "; AES takes keys of 16, 24 or 32 bytes (AES-128, AES-192, AES-256). Make one with `vestra keygen`.";
}

std::string RandomKey(size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // Both bounds are inclusive. The array holds 62 characters and the closing NUL, so sizeof is 63
  // and the last index is 61; with sizeof - 1 the NUL could land in a key.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string key(length, ' ');
  for (char& c : key) c = kAlphabet[pick(random)];
  return key;
}

std::string ReadFirstLine(const std::string& path, const char* what) {
  std::ifstream in(path);
  std::string line;
  // An empty file fails here, because getline reads nothing; a file whose first line is blank
  // gives "" without an error, so a caller that needs a value checks for that itself.
  if (!in || !std::getline(in, line)) throw std::runtime_error(std::string("cannot read ") + what + " from " + path);
  // getline removes only the "\n"; in a file with CRLF line ends the "\r" would otherwise become
  // part of the key or passphrase.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ScriptKey(const std::string& key, const std::string& keyFile) {
  if (!key.empty()) return key;
  // A key file that was named decides the result even when its first line is blank: the
  // environment variable is not consulted then.
  if (!keyFile.empty()) return ReadFirstLine(keyFile, "a key");
  const char* variable = std::getenv(kScriptKeyVariable);
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return variable ? std::string(variable) : std::string();
}

namespace {

int MakeSigningKeyPair(const KeygenCommand& command) {
  const std::string publicPath = command.signing + ".pub";
  try {
    std::string passphrase;
    if (!command.passphraseFile.empty()) {
      passphrase = ReadFirstLine(command.passphraseFile, "the passphrase");
      if (passphrase.empty()) throw std::runtime_error("the passphrase in " + command.passphraseFile + " is empty");
    }
    // keys/release.key: the folder is made, for the owner only.
    const std::filesystem::path parent = std::filesystem::absolute(command.signing).parent_path();
    if (std::error_code ec; !std::filesystem::is_directory(parent, ec)) {
      std::filesystem::create_directories(parent, ec);
      if (ec) throw std::runtime_error("cannot make the folder " + parent.string() + " for " + command.signing + ": " + ec.message());
      std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
      std::printf("made the folder %s\n", parent.string().c_str());
    }
    const Tessel::SigningKey key = Tessel::SigningKey::Generate();
    // The private file is written first, so a failure to write the public one has to undo it; the
    // rethrown error then reaches the outer catch, which reports it.
    key.SavePrivate(command.signing, passphrase);
    try {
      key.SavePublic(publicPath);
    } catch (...) {
      std::remove(command.signing.c_str());  // half a pair is no use
      throw;
    }
    const Tessel::SigningPublicKey pub = key.Public();
    std::printf("wrote the private signing key %s (mode 0600%s): keep it secret and off the server; `vestra pack "
                "--sign %s` signs releases with it\n",
                command.signing.c_str(), passphrase.empty() ? "" : ", encrypted with the passphrase",
                command.signing.c_str());
    std::printf("wrote the public key %s: players trust it (`vestra play --public-key %s`, or the Updater's "
                "publicKey setting)\n",
                publicPath.c_str(), publicPath.c_str());
    std::printf("key id     %s\n", Tessel::Sha256::Text(pub.Id()).c_str());
    std::printf("public key %s\n", pub.Hex().c_str());
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra keygen: %s\n", e.what());
    return kExitError;
  }
}

// A public key from its text or from the file that holds it.
Tessel::SigningPublicKey PublicKeyOf(const std::string& value, const char* option) {
  // The value is tried as key text before it is opened as a file, so a file whose name is itself a
  // valid key text is not read.
  if (auto key = Tessel::SigningPublicKey::Parse(value); key.ok()) return key.value();
  std::ifstream in(value, std::ios::binary);
  if (!in)
    throw std::runtime_error(std::string(option) + " " + value +
                             ": neither a public key file that can be read nor 64 hexadecimal digits");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto key = Tessel::SigningPublicKey::Parse(text);
  if (!key.ok()) throw std::runtime_error(std::string(option) + " " + value + ": " + key.error());
  return key.value();
}

}  // namespace

int RunEndorse(const EndorseCommand& command) {
  try {
    std::string passphrase;
    if (!command.passphraseFile.empty()) passphrase = ReadFirstLine(command.passphraseFile, "the passphrase");
    std::string warning;
    const Tessel::SigningKey current = Tessel::SigningKey::Load(command.key, passphrase, &warning);
    if (!warning.empty()) std::fprintf(stderr, "vestra endorse: warning: %s\n", warning.c_str());
    const Tessel::SigningPublicKey next = PublicKeyOf(command.next, "--next");
    const Tessel::KeyEndorsement endorsement = Tessel::Endorse(current, next);
    // Checked before anything is written, because the rename below would replace an existing file
    // on POSIX systems.
    if (std::error_code ec; std::filesystem::exists(command.output, ec))
      throw std::runtime_error(command.output + " exists already; an endorsement is never replaced: remove it first or "
                               "choose another name");
    const std::vector<uint8_t> bytes = endorsement.FileBytes();
    // The bytes go to a temporary file beside the output, and the inner block closes the stream
    // before the rename, so the final name does not appear with half its content.
    const std::string temp = command.output + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, command.output, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      throw std::runtime_error("cannot write " + command.output);
    }
    std::printf("wrote %s: the key %s endorses the key %s; sign the next release with the new key and this "
                "endorsement (`vestra pack --sign NEW.key --endorsement %s`)\n",
                command.output.c_str(), Tessel::Sha256::Text(endorsement.signer).c_str(),
                Tessel::Sha256::Text(next.Id()).c_str(), command.output.c_str());
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra endorse: %s\n", e.what());
    return kExitError;
  }
}

std::string RevokedKeyId(const std::string& value) {
  // Parsing and printing again gives one uniform spelling. 64 hexadecimal digits are taken as a
  // key id here, even if they are a public key's own digits; a key itself has to be given as a
  // file.
  if (auto id = Tessel::Sha256::Parse(value)) return Tessel::Sha256::Text(*id);
  if (std::error_code ec; !std::filesystem::is_regular_file(value, ec))
    throw std::runtime_error("--revoke " + value + ": a key id is 64 hexadecimal digits (vestra keygen --signing "
                             "prints it), or give the revoked key's public key file");
  return Tessel::Sha256::Text(PublicKeyOf(value, "--revoke").Id());
}

Tessel::KeyStatements LoadKeyStatements(const std::vector<std::string>& endorsements,
                                        const std::vector<std::string>& revoke, const Tessel::SigningKey& signer) {
  Tessel::KeyStatements statements;
  for (const std::string& file : endorsements) statements.endorsements.push_back(Tessel::LoadEndorsement(file));
  // The result is dereferenced unchecked because RevokedKeyId either throws or returns text that
  // Sha256::Text produced.
  for (const std::string& value : revoke) statements.revoked.push_back(*Tessel::Sha256::Parse(RevokedKeyId(value)));
  // Runs once both lists are complete, since the statements are checked together against the key
  // that will sign.
  Tessel::CheckKeyStatements(statements, signer.Public());
  return statements;
}

int RunKeygen(const KeygenCommand& command) {
  // A signing path takes precedence: the length is then neither checked nor used.
  if (!command.signing.empty()) return MakeSigningKeyPair(command);
  if (!command.passphraseFile.empty()) {
    std::fprintf(stderr, "vestra keygen: --passphrase-file goes with --signing (a script key is printed, not stored)\n");
    return kExitUsage;
  }
  if (command.length != 16 && command.length != 24 && command.length != 32) {
    std::fprintf(stderr, "vestra keygen: --length %d: AES takes keys of 16, 24 or 32 bytes\n", command.length);
    return kExitUsage;
  }
  std::printf("%s\n", RandomKey(size_t(command.length)).c_str());
  return kExitSuccess;
}

}  // namespace vestra::tools
