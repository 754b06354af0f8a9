#include "vestra/updater/Download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <latch>
#include <optional>
#include <utility>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/threads/ThreadPool.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

namespace Tessel {

using platform::engine::Console;

namespace {

constexpr size_t kReadBlock = size_t(1) << 20;
// A block at least this large has its SHA-256 computed on a pool thread while this thread writes
// it and runs its CRC-32 (about as long as the SHA-256 alone), so a large signed body is taken
// in about half the main thread's time; a smaller block (a small file, a slow link) is hashed
// here, where the hand-over to another thread would cost about what it saves.
constexpr size_t kHashBesideWrite = size_t(256) << 10;

// The SHA-256 of one block on a pool thread; Wait() returns once it is done (and rethrows what
// the digest threw). The block must stay valid until then.
class BlockHash {
 public:
  BlockHash(Sha256& sha, const uint8_t* data, size_t size) {
    try {
      platform::threads::ThreadPool::Shared().Post([this, &sha, data, size] {
        try {
          sha.Update(data, size);
        } catch (...) {
          _failure = std::current_exception();
        }
        _done.count_down();
      });
    } catch (...) {  // no thread to be had: the block is hashed here
      sha.Update(data, size);
      _done.count_down();
    }
  }
  ~BlockHash() { _done.wait(); }
  BlockHash(const BlockHash&) = delete;
  BlockHash& operator=(const BlockHash&) = delete;
  void Wait() {
    _done.wait();
    if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
  }

 private:
  std::latch _done{1};
  std::exception_ptr _failure;
};

std::string SystemReason(int err) { return std::strerror(err); }

bool IsStorageFull(int err) { return err == ENOSPC || err == EDQUOT; }

// Runs the CRC-32 register (when crc is given) and the SHA-256 (when sha is given) over the first
// `length` bytes of the file at path, reading it once; false when it cannot be read.
bool HashFile(const std::string& path, int64_t length, uint32_t* crc, Sha256* sha) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(kReadBlock);
  int64_t done = 0;
  bool ok = true;
  while (done < length) {
    size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), length - done));
    ssize_t got = ::pread(fd, buffer.data(), want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = false;
      break;
    }
    if (crc) *crc = Crc32Kernels::Update(*crc, buffer.data(), size_t(got));
    if (sha) sha->Update(buffer.data(), size_t(got));
    done += got;
  }
  ::close(fd);
  return ok;
}

std::string HashText(uint32_t reg) {
  auto bytes = CRC32::UInt32ToBigEndianBytes(~reg);
  return Utility::ToHash(bytes);
}

// A CRC-32 hash text: 8 hexadecimal digits, either case. Nothing else may name the temporary
// file: "res", "ver" or a bundle's name would make the download verify (and on failure delete) an
// installed file it never created.
bool IsHashText(const std::string& text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

Download::~Download() {
  if (_stream >= 0) ::close(_stream);
  if (_request) _request->Dispose();
}

std::string Download::tempPath() const { return Paths::Join(Paths::DirectoryOf(savePath), hash); }

std::string Download::RefusalReason() const {
  if (!IsHashText(hash))
    return "Download refused: the hash text \"" + hash + "\" of " + url +
           " is not 8 hexadecimal digits, so it cannot name the temporary file. The download is skipped; check the "
           "server's version list.";
  std::string_view why = UnsafeNameReason(name);
  if (!why.empty())
    return "Download refused: the name \"" + name + "\" of " + url +
           " cannot be a path below the save directory: " + std::string(why) +
           ". The download is skipped; check the server's version list.";
  return {};
}

void Download::FailLocally(int err, std::string message) {
  error = std::move(message);
  if (IsStorageFull(err)) {
    _storageFull = true;
    _storageError = error;
  }
}

void Download::Start() {
  if (_running) return;
  error.clear();
  _running = true;
  _finished = false;
  _storageFull = false;
  _storageError.clear();
  _keepPartial = false;
  _redirects = 0;

  std::string why = RefusalReason();
  if (!why.empty()) {
    error = why;
    _running = false;
    _finished = true;
    return;
  }

  if (patch && Paths::FileLength(tempPath()) >= 0) {
    // The whole file was started already (or rebuilt and not moved yet): it goes on from there,
    // and the bytes still to fetch are its own instead of the patch's (as Downloader counts them).
    const int64_t whole = Paths::FileLength(tempPath()), part = Paths::FileLength(patchPath());
    const int64_t delta = std::max<int64_t>(0, len - whole) - (part >= 0 ? std::max<int64_t>(0, patch->len - part) : patch->len);
    ::unlink(patchPath().c_str());
    patch.reset();
    if (resized) resized(delta);
  }
  const std::string temp = TransferPath();
  std::error_code ignored;
  std::filesystem::create_directories(Paths::DirectoryOf(savePath), ignored);
  _stream = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  struct stat st {};
  if (_stream < 0 || ::fstat(_stream, &st) != 0) {
    const int err = errno;
    FailLocally(err, "Cannot open the temporary file " + temp + ": " + SystemReason(err) +
                         ". Check that the save directory is writable and has free space.");
    Dispose();
    return;
  }
  position = int64_t(st.st_size);
  if (!_opened) {
    _opened = true;
    resumed = std::min(position, len);
  }
  _crc = 0xFFFFFFFFu;
  _crcValid = false;
  _shaValid = false;
  if (!(patch ? patch->sha256 : sha256).empty()) {
    if (_sha) _sha->Reset();
    else _sha = std::make_unique<Sha256>();
  } else {
    _sha.reset();
  }

  if (position >= transferLength()) {
    // An earlier run fetched the whole file already: verify it without a request.
    Dispose();
    CheckError();
    return;
  }

  if (position == 0) {
    _crcValid = true;
    _shaValid = _sha != nullptr;
  } else if (Versions::verifyBy == VerifyBy::Hash || _sha || patch) {
    // Hash the kept prefix once now, so the finished file needs no second read.
    const bool crc = Versions::verifyBy == VerifyBy::Hash || patch;
    const bool ok = HashFile(temp, position, crc ? &_crc : nullptr, _sha.get());
    _crcValid = ok && crc;
    _shaValid = ok && _sha;
  }

  _resumedFrom = position;
  _sawFirstBlock = false;
  _request = std::make_unique<platform::web::WebRequest>(TransferUrl());
  _request->SetRequestHeader("Range", "bytes=" + std::to_string(position) + "-");
  _request->SetLowSpeedLimit(lowSpeedLimit, lowSpeedTime);
  _request->SetMaxRedirects(maxRedirects);
  _request->SetDownloadHandler(*this);
  _request->Send();
  Console::Log("Start Download：" + TransferUrl());
}

void Download::Update() {
  if (_fallBack) {
    _fallBack = false;
    Start();
    return;
  }
  if (!_running || !_request) return;
  position = _resumedFrom + int64_t(_request->downloadedBytes());
  if (_request->IsDone() && position < transferLength()) error = "unknown error: downloadedBytes < len";
  if (!_request->error().empty()) error = _request->error();
}

void Download::Retry() {
  Dispose();
  Start();
}

void Download::Dispose() {
  if (_stream >= 0) {
    ::close(_stream);
    _stream = -1;
  }
  if (_request) {
    std::unique_ptr<platform::web::WebRequest> request = std::move(_request);
    request->Dispose();
  }
  _running = false;
  _finished = true;
}

void Download::Complete(bool stop) {
  Dispose();
  if (!stop) CheckError();
}

std::string Download::FileHashText(int64_t length) {
  if (_crcValid && position == length) return HashText(_crc);
  uint32_t crc = 0xFFFFFFFFu;
  if (!HashFile(TransferPath(), length, &crc, nullptr)) return {};
  return HashText(crc);
}

std::string Download::FileSha256Text(int64_t length) {
  if (_sha && _shaValid && position == length) return Sha256::Text(_sha->Final());
  auto digest = Sha256::OfFile(TransferPath(), length);
  return digest ? Sha256::Text(*digest) : std::string();
}

void Download::CheckError() {
  std::string why = RefusalReason();
  if (!why.empty()) {
    error = why;
    return;
  }
  if (patch) {
    CheckPatch();
    return;
  }
  const std::string temp = tempPath();
  const int64_t length = Paths::FileLength(temp);
  if (length < 0) {
    error = "文件不存在";
    return;
  }
  if (error.empty()) {
    if (length != len) error = "下载文件长度异常:" + std::to_string(length);
    if (Versions::verifyBy == VerifyBy::Hash && !Utility::EqualsIgnoreCase(FileHashText(length), hash))
      error = "下载文件哈希异常:" + hash;
    if (error.empty() && !sha256.empty()) {
      // The file the signed list names: a CRC-32 can be matched on purpose, a SHA-256 cannot.
      const std::string actual = FileSha256Text(length);
      if (!Utility::EqualsIgnoreCase(actual, sha256))
        error = std::string(kSha256Mismatch) + "expected " + sha256 + ", got " + (actual.empty() ? "an unreadable file" : actual);
    }
  }
  _crcValid = false;
  _shaValid = false;
  if (!error.empty()) {
    // A transfer that timed out (the low-speed limit) delivered a true prefix: the retry resumes it.
    if (!_keepPartial) ::unlink(temp.c_str());
    return;
  }

  // Into place: the temporary file sits in the destination's directory, so a rename replaces
  // the destination in one step; a copy is the fallback.
  if (::rename(temp.c_str(), savePath.c_str()) != 0) {
    std::error_code failed;
    std::filesystem::copy_file(temp, savePath, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) {
      // The verified file stays as the temporary file: the retry finds it whole and moves it.
      const bool system = failed.category() == std::generic_category() || failed.category() == std::system_category();
      FailLocally(system ? failed.value() : 0, "Cannot move the downloaded file " + temp + " to " + savePath + ": " +
                                                   failed.message() + ". Check that the save directory is writable.");
      return;
    }
    ::unlink(temp.c_str());
  }
  Console::Log("Complete Download：" + url);
  if (completed) {
    Completed callback = std::move(completed);
    completed = nullptr;
    callback(*this);
  }
}

float Download::GetProgress() const { return len == 0 ? 0.0f : float(position) / float(len); }

std::shared_ptr<Download> Download::Clone() const {
  auto copy = std::make_shared<Download>();
  copy->id = id;
  copy->hash = hash;
  copy->sha256 = sha256;
  copy->url = url;
  copy->len = len;
  copy->savePath = savePath;
  copy->completed = completed;
  copy->name = name;
  copy->lowSpeedLimit = lowSpeedLimit;
  copy->lowSpeedTime = lowSpeedTime;
  copy->maxRedirects = maxRedirects;
  copy->resumed = resumed;
  copy->_opened = _opened;
  copy->sourcePath = sourcePath;
  copy->source = source;
  copy->patch = patch;
  copy->patched = patched;
  copy->patchLen = patchLen;
  copy->patchFetched = patchFetched;
  copy->resized = resized;
  return copy;
}

std::string Download::ToString() const { return url + ", size:" + std::to_string(len) + ", hash:" + hash; }

void Download::RestartFromZero() {
  // The server ignored the range and sends the whole body: the kept prefix must go, or the
  // file would be the prefix followed by the whole body.
  if (::ftruncate(_stream, 0) != 0) {
    error = "Cannot truncate the temporary file " + TransferPath() + ": " + SystemReason(errno);
    return;
  }
  Console::LogWarning("The server ignored the range request and sent the whole file; downloading it from the start: " +
                      TransferUrl());
  position = 0;
  _resumedFrom = 0;
  resumed = 0;
  _crc = 0xFFFFFFFFu;
  _crcValid = true;
  if (_sha) _sha->Reset();
  _shaValid = _sha != nullptr;
}

bool Download::WriteBlock(const uint8_t* data, size_t size) {
  if (position + int64_t(size) > transferLength()) {
    // More than the list announces: the result cannot verify, and an endless body must not fill
    // the storage.
    error = "下载文件长度异常:" + std::to_string(position + int64_t(size));
    return false;
  }
  // A large block's SHA-256 runs beside its write and its CRC-32; it is done before this returns.
  std::optional<BlockHash> besides;
  if (_shaValid && size >= kHashBesideWrite) besides.emplace(*_sha, data, size);
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = ::pwrite(_stream, data + done, size - done, position + int64_t(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int err = wrote < 0 ? errno : ENOSPC;
      FailLocally(err, "Cannot write the temporary file " + TransferPath() + ": " + SystemReason(err) +
                           ". Free some storage and try again.");
      besides.reset();
      _shaValid = false;  // it has taken a block the file does not hold
      return false;
    }
    done += size_t(wrote);
  }
  if (_crcValid) _crc = Crc32Kernels::Update(_crc, data, size);
  if (besides) besides->Wait();
  else if (_shaValid) _sha->Update(data, size);
  position += int64_t(size);
  return true;
}

bool Download::ReceiveData(std::span<const uint8_t> block) {
  std::shared_ptr<Download> hold = weak_from_this().lock();
  if (!_running) return false;
  if (_request && !_request->error().empty()) {
    error = _request->error();
    Dispose();
    CheckError();
    return true;
  }
  if (!_sawFirstBlock) {
    _sawFirstBlock = true;
    if (_resumedFrom > 0 && _request && _request->responseCode() == 200) RestartFromZero();
  }
  if (!error.empty() || !WriteBlock(block.data(), block.size())) {
    Dispose();
    CheckError();
    return false;
  }
  return _running;
}

void Download::CompleteContent() {
  std::shared_ptr<Download> hold = weak_from_this().lock();
  if (!_running) return;
  if (_request) _redirects = int32_t(_request->redirectCount());
  // A transfer that ended with an error keeps the request's own text.
  if (_request && !_request->error().empty()) {
    if (error.empty()) error = _request->error();
    _keepPartial = _request->timedOut();
  }
  Dispose();
  CheckError();
}

}  // namespace Tessel
