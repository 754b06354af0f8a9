// A download that comes as a patch: the checks of the fetched patch, the apply against the
// installed copy, and the fall-back to the whole file (Download.h, docs/patches.md).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Patch.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Utility.h"
#include "vestra/updater/Download.h"

namespace Tessel {

using platform::engine::Console;

namespace {

// Reads `length` bytes at `offset` of the file at path into out; the reason as the error.
std::string ReadAt(const std::string& path, int64_t offset, std::span<uint8_t> out) {
  // Loops because pread may return fewer bytes than asked. With offset 100, a 50-byte span and a
  // file of 120 bytes, the first call gives 20, the next gives 0, and the error names byte 150. An
  // empty result means the span was filled completely.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  size_t done = 0;
  std::string why;
  while (done < out.size()) {
    ssize_t got = ::pread(fd, out.data() + done, out.size() - done, offset + int64_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = got < 0 ? "cannot read " + path + ": " + std::strerror(errno)
                    : fmt::format("{} ends before byte {} of the installed copy", path, offset + int64_t(out.size()));
      break;
    }
    done += size_t(got);
  }
  ::close(fd);
  return why;
}

// Creates or truncates the file and writes the span in as many calls as it takes. On failure it
// returns the reason and leaves no file behind, because a partial one at tempPath() would be taken
// for a prefix to resume.
std::string WriteWhole(const std::string& path, std::span<const uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
  size_t done = 0;
  std::string why;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full storage rather than with a
    // stale error text.
    if (wrote <= 0) {
      why = "cannot write " + path + ": " + std::strerror(wrote < 0 ? errno : ENOSPC);
      break;
    }
    done += size_t(wrote);
  }
  // close can report a write error the system had put off, so it decides success too; an earlier
  // reason is kept over it.
  if (::close(fd) != 0 && why.empty()) why = "cannot write " + path + ": " + std::strerror(errno);
  if (!why.empty()) ::unlink(path.c_str());
  return why;
}

// The final inversion is done on a copy here, so the caller's register stays in its running form
// and can be handed to _crc afterwards.
std::string CrcText(uint32_t reg) { return Utility::ToHash(CRC32::UInt32ToBigEndianBytes(~reg)); }

}  // namespace

// The name depends on patch, so callers take this path before patch is reset; afterwards it would
// be "none.patch".
std::string Download::patchPath() const {
  return Paths::Join(Paths::DirectoryOf(savePath), (patch ? patch->hash : std::string("none")) + ".patch");
}

// Needs patch still set: the warning, the path and the size change are read from it before the
// reset. Nothing is started here; _fallBack leaves that to the next Update.
void Download::FallBack(const std::string& reason) {
  Console::LogWarning("Download: the patch " + patch->url + " for " + name + " cannot be used (" + reason +
                      "); downloading the whole file " + url);
  ::unlink(patchPath().c_str());
  // The bytes still to fetch become the whole file's; what the patch took stays counted.
  const int64_t delta = len - patch->len + position;
  // Must come after delta is computed and before position goes back to 0, since both need the
  // number of patch bytes fetched.
  patchFetched += position;
  position = 0;
  patch.reset();
  error.clear();
  _crcValid = false;
  _shaValid = false;
  _running = false;
  _finished = false;  // not done: the next Update starts the whole file
  _fallBack = true;
  // Called last, once the object describes the whole file. With a 1000-byte file and a 200-byte
  // patch given up after 150 bytes, delta is 950: the 200 planned bytes become 1150, the 150 spent
  // plus the whole 1000.
  if (resized) resized(delta);
}

void Download::CheckPatch() {
  const std::string file = patchPath();
  const int64_t length = Paths::FileLength(file);
  std::string why;
  // The first failing check gives the reason, and the file is hashed only once its length is
  // right. The text is copied into why because FallBack clears error.
  if (!error.empty()) why = "its transfer failed: " + error;
  else if (length < 0) why = "its file " + file + " is missing";
  else if (length != patch->len) why = fmt::format("it is {} bytes long, the patch list says {}", length, patch->len);
  else if (std::string crc = FileHashText(length); !Utility::EqualsIgnoreCase(crc, patch->hash))
    why = "it fails its CRC-32 check (" + (crc.empty() ? std::string("unreadable") : crc) + ", the patch list says " +
          patch->hash + ")";
  else if (!patch->sha256.empty() && !Utility::EqualsIgnoreCase(FileSha256Text(length), patch->sha256))
    why = "it fails its signed SHA-256 check";
  // Both registers covered the patch's bytes. They become valid again only when they cover the
  // rebuilt file.
  _crcValid = false;
  _shaValid = false;
  if (!why.empty()) {
    FallBack(why);
    return;
  }

  uint32_t crc = 0xFFFFFFFFu;
  try {
    // Left uninitialized: every byte is read or rebuilt before it is used.
    const size_t sourceLen = static_cast<size_t>(patch->sourceLen), patchLen = static_cast<size_t>(length),
                 resultLen = static_cast<size_t>(len);
    // The three buffers live at the same time, so the memory needed is the sum of source, patch
    // and result. The spans below keep the true lengths, even where a buffer is rounded up to 1
    // byte.
    std::unique_ptr<uint8_t[]> sourceBuffer(new uint8_t[std::max<size_t>(sourceLen, 1)]);
    std::unique_ptr<uint8_t[]> patchBuffer(new uint8_t[std::max<size_t>(patchLen, 1)]);
    std::unique_ptr<uint8_t[]> resultBuffer(new uint8_t[std::max<size_t>(resultLen, 1)]);
    const std::span<uint8_t> source(sourceBuffer.get(), sourceLen), bytes(patchBuffer.get(), patchLen),
        rebuilt(resultBuffer.get(), resultLen);
    if (why = ReadAt(patch->sourcePath, patch->sourceOffset, source); !why.empty()) {
      FallBack("the installed copy cannot be read: " + why);
      return;
    }
    if (why = ReadAt(file, 0, bytes); !why.empty()) {
      FallBack(why);
      return;
    }
    const bool scripts = !patch->assemblyKey.empty();
    if (scripts) {
      // Works on the copy in memory; the installed file was opened read-only and stays as it is.
      if (auto plain = CryptScriptAssembly(source, patch->assemblyKey, false); !plain.ok()) {
        FallBack("the installed copy's script assembly cannot be decrypted: " + plain.error());
        return;
      }
    }
    if (auto applied = ApplyPatch(source, bytes, rebuilt); !applied.ok()) {
      FallBack(applied.error());
      return;
    }
    if (scripts) {
      // Has to precede the hashes below, because hash and sha256 describe the file in its
      // encrypted form.
      if (auto sealed = CryptScriptAssembly(rebuilt, patch->assemblyKey, true); !sealed.ok()) {
        FallBack("the rebuilt file's script assembly cannot be encrypted: " + sealed.error());
        return;
      }
    }
    crc = Crc32Kernels::Update(crc, rebuilt.data(), rebuilt.size());
    if (!Utility::EqualsIgnoreCase(CrcText(crc), hash)) {
      FallBack("the rebuilt file fails its CRC-32 check (" + CrcText(crc) + ", the version list says " + hash +
               "): the installed copy is not the patch's source");
      return;
    }
    if (!sha256.empty()) {
      if (_sha) _sha->Reset();
      else _sha = std::make_unique<Sha256>();
      _sha->Update(rebuilt.data(), rebuilt.size());
      if (!Utility::EqualsIgnoreCase(Sha256::Text(_sha->Final()), sha256)) {
        FallBack("the rebuilt file fails its signed SHA-256 check");
        return;
      }
      _sha->Update(rebuilt.data(), rebuilt.size());  // kept for CheckError, which reads nothing back
      _shaValid = true;
    }
    // Only a verified result is written, as the temporary file the whole download would have.
    if (why = WriteWhole(tempPath(), rebuilt); !why.empty()) {
      _shaValid = false;
      FallBack(why);
      return;
    }
  } catch (const std::bad_alloc&) {
    // patch is reset only after the try block, so FallBack can still read it here, and the buffers
    // are already released by the unwinding.
    _shaValid = false;
    FallBack(fmt::format("not enough memory to apply it: it needs {} bytes", patch->sourceLen + length + len));
    return;
  }
  ::unlink(file.c_str());
  patched = true;
  // This is the member; the local patchLen of the try block is out of scope here.
  patchLen = patch->len;
  patch.reset();
  // Set together with the patch's reset: transferLength() changes from the patch's length to len,
  // and position moves with it, so the Downloader's progress does not jump.
  position = len;
  _crc = crc;
  _crcValid = true;
  CheckError();  // the rebuilt file goes on as a downloaded one: the move into place, the messages
}

}  // namespace Tessel
