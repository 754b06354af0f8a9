// One resource file transfer: HTTP GET into a temporary file next to the destination, resumed
// with a byte-range request, verified by length and hash text, then moved into place.
//
//   auto d = std::make_shared<Tessel::Download>();
//   d->url = "http://host/hot/DLC/Android/ui.bundle";
//   d->name = "ui.bundle";
//   d->savePath = dlc + "ui.bundle";
//   d->hash = "cbf43926";
//   d->len = 9;
//   d->completed = [](Tessel::Download& done) { ... };   // once, after a verified success
//   d->Start();                                           // body arrives inside the engine frame
//
// The temporary file is tempPath() = directory of savePath + "/" + hash. It survives Dispose,
// stops and restarts of the application; the next Start resumes it with "Range: bytes=N-"
// (the header is sent also for N = 0). A server that ignores the range and answers 200 with
// the whole body makes the download start the temporary file over from byte 0.
//
// A transfer slower than the low-speed limit fails with the web layer's "Operation too slow"
// text; unlike other failures it keeps the temporary file, so the retry resumes from it.
//
// Verification (CheckError): the file must exist ("文件不存在"), hold exactly len bytes
// ("下载文件长度异常:" + actual length) and, with Versions::verifyBy == Hash, have the CRC-32
// hash text `hash` ignoring case ("下载文件哈希异常:" + hash; replaces the length text). The
// CRC is computed while the data streams in (the existing prefix of a resumed file is read
// once at Start), so verifying a streamed file reads nothing back. A file that fails is deleted
// and never reaches savePath; one that passes is renamed over savePath.
//
// With `sha256` set (the digest a signed version list gives the file, docs/signing.md) the file
// must also have that SHA-256, whatever Versions::verifyBy says; it is computed the same way,
// while the data arrives. A file whose CRC-32 matches and whose SHA-256 does not fails with
// kSha256Mismatch + "expected <digest>, got <digest>", a verification failure like the others.
//
// Names from the server's list never leave their directory or touch a file the download did not
// create: a hash text that is not 8 hexadecimal digits (either case), or a name that is empty,
// absolute or climbs with "..", is refused (refused() true, error() says why) and Start touches
// no file.
//
// With `patch` set (docs/patches.md) the download first fetches that patch instead of the whole
// file, into its own temporary file patchPath() (resumed like the file's), checks its length and
// hashes, applies it against the installed copy, checks the result's CRC-32 (and SHA-256 when
// signed) in memory and only then writes it as the temporary file and goes on as above (the move
// into place, "Complete Download：", completed). Any failure of the patch (its transfer, its
// checks, the apply, the result's checks, not enough memory) is one warning line and the same
// download fetches the whole file instead, once; nothing half-applied is ever written.
//
// Console lines: "Start Download：" + url when the request is sent, "Complete Download：" + url
// after the move into place.
//
// Create downloads with std::make_shared: callbacks keep the object alive while they run, so
// a completed callback may drop the last other reference. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "vestra/platform/web/DownloadHandler.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/update/Sha256.h"

namespace Tessel {

// A patch to fetch instead of a whole file, and the installed copy it applies to.
struct DownloadPatch {
  std::string url;          // the patch's URL
  int64_t len = 0;          // its length
  std::string hash;         // its CRC-32 hash text (8 hexadecimal digits)
  std::string sha256;       // its signed SHA-256 (64 hexadecimal digits); empty: not checked
  std::string sourcePath;   // the installed copy: a loose file, or the data file "res"
  int64_t sourceOffset = 0; // where the copy starts in it
  int64_t sourceLen = 0;
  // Not empty: the patch is taken over the script assembly decrypted with this key (the installed
  // copy is decrypted before, the result encrypted after the apply; update/Patch.h).
  std::string assemblyKey;
};

class Download : public platform::web::StreamingDownloadHandler, public std::enable_shared_from_this<Download> {
 public:
  using Completed = std::function<void(Download&)>;

  int32_t id = 0;          // position in the Downloader's list
  std::string error;       // last error text; empty when none
  int64_t len = 0;         // expected length in bytes
  std::string hash;        // expected hash text
  std::string url;         // source URL
  int64_t position = 0;    // bytes of the temporary file so far (the resumed prefix included)
  // For the closing summaries: the bytes an earlier run had left in the temporary file when this
  // download (or the one a restart copied it from) first started; 0 once the server ignored the
  // range and they were dropped.
  int64_t resumed = 0;
  std::string name;        // file name relative to the save directory
  std::string savePath;    // final path of the file
  std::string sha256;      // the signed SHA-256 as 64 hexadecimal digits; empty: not checked
  Completed completed;     // called once after a verified success, then cleared
  // Fetch and apply this patch instead of the whole file (the Downloader's UsePatch sets it);
  // cleared once it was applied or given up.
  std::shared_ptr<const DownloadPatch> patch;
  // How the file came: as a patch of patchLen bytes (patched), or whole; patchFetched counts the
  // bytes of a patch that was fetched and then given up for the whole file.
  bool patched = false;
  int64_t patchLen = 0;
  int64_t patchFetched = 0;
  // Called with the change of the bytes this download has to fetch (a patch given up for the
  // whole file); the Downloader keeps its size with it.
  std::function<void(int64_t delta)> resized;
  // The low-speed limit: a transfer that moves fewer than lowSpeedLimit bytes per second on
  // average over lowSpeedTime seconds fails ("Operation too slow. ..."), keeping what arrived
  // for the retry to resume. 0 for either turns it off. The Downloader sets both.
  static constexpr long DefaultLowSpeedLimit = 1024;
  static constexpr long DefaultLowSpeedTime = 30;
  // The start of the error text of a file whose SHA-256 is not the signed one.
  static constexpr const char* kSha256Mismatch = "Downloaded file failed its signed SHA-256 check: ";
  long lowSpeedLimit = DefaultLowSpeedLimit;
  long lowSpeedTime = DefaultLowSpeedTime;
  // Redirects the request may follow; one more fails it ("Maximum (<n>) redirects followed").
  // The Downloader sets it before every attempt from what is left of the download's retries.
  long maxRedirects = 32;
  // With several servers (Downloader::sources): the file's URL below a base, and the base of the
  // next attempt; url is then that base + sourcePath. Empty sourcePath: url is the only source.
  std::string sourcePath;
  size_t source = 0;

  Download() = default;
  ~Download() override;

  // Opens the temporary file and sends the request; nothing when already running. A
  // temporary file that already holds len bytes or more is verified at once, without a request.
  void Start();
  // Per-frame refresh while running: position from the request, its error text, and
  // "unknown error: downloadedBytes < len" for a request done short. Never finishes the download.
  void Update();
  // Dispose, then Start.
  void Retry();
  // Closes the file, aborts and releases the request; finished() becomes true. The temporary
  // file stays.
  void Dispose();
  // Dispose; then, unless stop, CheckError.
  void Complete(bool stop = false);
  // Verifies the temporary file and finishes the download (see the top of this file).
  void CheckError();
  float GetProgress() const override;
  // Same id, hash, sha256, url, len, savePath, completed, name, low-speed limit, redirect limit and
  // source; everything else fresh.
  std::shared_ptr<Download> Clone() const;
  // "<url>, size:<len>, hash:<hash>".
  std::string ToString() const;

  bool finished() const { return _finished; }
  // Redirects the last attempt's request followed (each one a request of its own).
  int32_t redirects() const { return _redirects; }
  bool running() const { return _running; }
  // The last attempt failed because the storage is full (no space, or over the quota): a retry
  // would fail the same way until space is freed.
  bool storageFull() const { return _storageFull; }
  // The error text of that failure (error itself may have been replaced by the verification).
  const std::string& storageError() const { return _storageError; }
  std::string tempPath() const;
  // The temporary file of the patch: next to tempPath(), named by the patch's hash text.
  std::string patchPath() const;
  // Bytes this download moved over the network for its file: the patch's when it came as one,
  // else the whole file's (and any patch given up before it).
  int64_t transferred() const { return patched ? patchLen : len + patchFetched; }
  // The length of what is being fetched: the patch's while there is one, else len.
  int64_t transferLength() const { return patch ? patch->len : len; }
  // Why the hash text or the name may not become a path; empty when they may.
  std::string RefusalReason() const;
  bool refused() const { return !RefusalReason().empty(); }

  // Streaming handler callbacks (the engine's web request calls them on the main thread).
  bool ReceiveData(std::span<const uint8_t> block) override;
  void ReceiveContentLength(uint64_t length) override {}
  void CompleteContent() override;

 private:
  bool WriteBlock(const uint8_t* data, size_t size);
  // error = message; an errno of a full storage also sets storageFull and storageError.
  void FailLocally(int err, std::string message);
  void RestartFromZero();
  // Patch mode (DownloadPatch.cpp): the temporary file, URL and hashes of what is fetched.
  std::string TransferPath() const { return patch ? patchPath() : tempPath(); }
  const std::string& TransferUrl() const { return patch ? patch->url : url; }
  // Checks and applies the fetched patch; on success goes on as CheckError does for the file.
  void CheckPatch();
  // Gives the patch up (one warning line with the reason): the whole file is fetched at the next
  // Update, by the same download.
  void FallBack(const std::string& reason);
  bool _fallBack = false;      // the whole file is to be started at the next Update
  std::string FileHashText(int64_t length);
  std::string FileSha256Text(int64_t length);

  std::unique_ptr<platform::web::WebRequest> _request;
  int _stream = -1;            // the temporary file, open for writing
  bool _running = false;
  bool _finished = false;
  bool _storageFull = false;
  std::string _storageError;
  bool _keepPartial = false;   // the transfer timed out: what arrived is kept for the retry
  int32_t _redirects = 0;      // followed by the last attempt's request

  int64_t _resumedFrom = 0;    // bytes already in the file when the request was sent
  bool _opened = false;        // this download (or the one it was cloned from) opened its file once
  bool _sawFirstBlock = false;
  uint32_t _crc = 0xFFFFFFFFu; // CRC-32 register over the file's bytes 0..position
  bool _crcValid = false;      // _crc covers everything this object wrote or read
  std::unique_ptr<Sha256> _sha;  // SHA-256 over the same bytes, when sha256 is set
  bool _shaValid = false;
};

using DownloadPtr = std::shared_ptr<Download>;

}  // namespace Tessel
