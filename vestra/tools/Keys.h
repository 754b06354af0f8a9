// Keys: the AES key of the encrypted script assembly, and the Ed25519 key pair that signs
// releases (docs/signing.md).
//
// AES in ECB mode runs over the key's UTF-8 bytes, so a script key must have 16, 24 or 32 bytes
// (AES-128, AES-192, AES-256). A signing key pair is a private key file (PEM, mode 0600, for the
// publisher's `vestra pack --sign`) and its public key file KEY.pub (for the players).
#pragma once

#include <string>
#include <vector>

#include "vestra/tools/packer/Signing.h"

namespace vestra::tools {

// "" when AES takes the key; otherwise a message that says how long it is and what is needed.
std::string KeyLengthProblem(const std::string& key);
// A random key of `length` characters (letters and digits, so one byte each).
std::string RandomKey(size_t length = 32);
// The first line of a file (without its line end); throws std::runtime_error naming the file,
// never showing its content.
std::string ReadFirstLine(const std::string& path, const char* what);

// The environment variable that holds the script key when neither --key nor --key-file is given
// (keeps the key out of the command line, where `ps` shows it).
inline constexpr const char* kScriptKeyVariable = "VESTRA_SCRIPT_KEY";
// The script key from --key, else --key-file's first line, else $VESTRA_SCRIPT_KEY; "" when
// none is given. Throws std::runtime_error when the key file cannot be read.
std::string ScriptKey(const std::string& key, const std::string& keyFile);

struct KeygenCommand {
  int length = 32;
  std::string signing;         // "" = an AES key; else write a signing key pair: this file and <file>.pub
  std::string passphraseFile;  // with `signing`: encrypt the private key with this file's first line
};
// `vestra keygen`: prints a random AES key; with `signing`, writes a signing key pair and prints
// where it went, the key id and the public key (never the private key). A missing folder of
// `signing` is made (mode 0700).
int RunKeygen(const KeygenCommand& command);

struct EndorseCommand {
  std::string key;             // the current private key file
  std::string passphraseFile;  // its passphrase, when it is encrypted
  std::string next;            // the next public key: its file (KEY.pub) or its 64 hexadecimal digits
  std::string output;          // the endorsement file to write (never replaced)
};
// `vestra endorse`: writes the endorsement of the next key by the current one (docs/signing.md,
// "Changing keys"), for `vestra pack --endorsement`; prints both key ids.
int RunEndorse(const EndorseCommand& command);

// A key id of --revoke: 64 hexadecimal digits, or a public key file whose id it is. Throws
// std::runtime_error saying what is wrong.
std::string RevokedKeyId(const std::string& value);

// The key statements of --endorsement files and --revoke values, for a release signed with
// `signer` (checked as Tessel::SignRelease checks them, before anything is packed). Throws
// std::runtime_error saying what is wrong.
Tessel::KeyStatements LoadKeyStatements(const std::vector<std::string>& endorsements,
                                        const std::vector<std::string>& revoke, const Tessel::SigningKey& signer);

}  // namespace vestra::tools
