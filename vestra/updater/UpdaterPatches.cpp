// The update pass's side of byte-level patches (docs/patches.md): which installed copy a
// download may be patched from, the patch list request, and the choice of patches.
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/web/BufferDownloadHandler.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"
#include "vestra/updater/Updater.h"

namespace Tessel {

using platform::engine::Console;
using platform::engine::Routine;

namespace {

// The body in memory, refused once it passes `cap` bytes.
class CappedBuffer : public platform::web::BufferDownloadHandler {
 public:
  explicit CappedBuffer(uint64_t cap) : _cap(cap) {}
  bool ReceiveData(std::span<const uint8_t> block) override {
    if (bytes().size() + block.size() > _cap) {
      tooLong = true;
      return false;
    }
    return BufferDownloadHandler::ReceiveData(block);
  }
  bool tooLong = false;

 private:
  uint64_t _cap;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void Updater::NotePatchSource(const VFile& item, int64_t looseLength) {
  // A pass that repairs damaged files trusts no installed copy to patch from.
  if (!usePatches || _repairing || item.name == Versions::Dataname) return;
  // A hash text that cannot name a temporary file is refused by its download (Download.h).
  if (item.hash.size() != 8 || item.hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return;
  // A whole file already begun (or fetched whole and not moved yet) goes on as it is.
  if (Paths::FileLength(Paths::Join(Paths::DirectoryOf(_savePath + item.name), item.hash)) >= 0) return;
  PatchSource source;
  if (looseLength >= 0) {
    // A loose copy serves before the disk: only one that a record vouches for is a known content.
    const auto& loose = Versions::LooseData();
    auto it = loose.find(item.name);
    if (it == loose.end() || it->second->len != looseLength || it->second->hash == Versions::Replacing) return;
    if (Paths::FileLength(_savePath + item.name) != looseLength) return;
    source = {_savePath + item.name, 0, looseLength, it->second->hash};
  } else if (enableVFS) {
    VFilePtr record = Versions::Disk().GetFile(_savePath + item.name);
    if (!record || record->offset < 0 || record->name != item.name) return;
    source = {_savePath + Versions::Dataname, record->offset, record->len, record->hash};
  } else {
    return;
  }
  _patchSources[item.name] = std::move(source);
  if (!_patchRequest) {
    // Asked for now, so that it travels while the rest of the downloads are prepared.
    _patchRequest = std::make_unique<platform::web::WebRequest>(GetDownloadURL(PatchList::Filename));
    _patchRequest->SetRequestHeader("Cache-Control", "no-cache");  // it belongs to this "ver", never an older one
    _patchRequest->SetDownloadHandler(std::make_unique<CappedBuffer>(PatchList::kMaxBytes));
    _patchRequest->Send();
  }
}

Routine Updater::RequestPatches() {
  Downloader* d = _downloader.Get();
  std::unique_ptr<platform::web::WebRequest> request = std::move(_patchRequest);
  if (!usePatches || !d || _patchSources.empty() || !request) co_return;
  const uint64_t generation = _generation;
  const std::string url = GetDownloadURL(PatchList::Filename);
  // A short answer (a server nearby) is taken within this frame, as the downloader chains its
  // transfers (Downloader::frameBudget): the downloads need not wait for the next one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
  while (!request->IsDone()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !platform::web::WaitForActivity(left)) break;
    platform::web::Pump();
  }
  co_await *request;
  if (!Current(generation)) co_return;
  auto* body = request->downloadHandler<CappedBuffer>();
  const long status = request->responseCode();
  std::string why;
  if (body && body->tooLong) why = fmt::format("it is longer than {} bytes", PatchList::kMaxBytes);
  else if (!request->error().empty()) why = request->error();
  if (!why.empty()) {
    // No list is an answer (a release without patches); anything else is worth a line.
    if (status == 404 || status == 410) Console::Log("Updater: the server offers no patches (" + url + "); every file comes whole");
    else Console::LogWarning("Updater: the patch list " + url + " cannot be fetched (" + why + "); every file comes whole");
    _patchSources.clear();
    co_return;
  }
  auto list = PatchList::Parse(body->data());
  std::optional<SigningPublicKey> key;
  if (TrustedKeys())
    key = list.ok() ? StatementKey(list.value().keyId, _accepted ? &*_accepted : nullptr) : TrustedKeys()->Current();
  platform::errors::Result<void> usable =
      list.ok() ? PatchList::Check(list.value(), ReadAll(_savePath + "ver.new"), key ? &*key : nullptr)
                : platform::errors::Result<void>(platform::errors::Failure{list.error()});
  if (!publicKey.empty() && !key) usable = platform::errors::Failure{std::string("the publicKey setting cannot be used")};
  if (!usable.ok()) {
    Console::LogWarning("Updater: the patch list " + url + " is not used (" + usable.error() + "); every file comes whole");
    _patchSources.clear();
    co_return;
  }
  int32_t patched = 0;
  int64_t patchBytes = 0, wholeBytes = 0;
  for (const DownloadPtr& download : d->downloads()) {
    auto source = _patchSources.find(download->name);
    if (source == _patchSources.end()) continue;
    const PatchEntry* entry = list.value().Find(download->name, download->len, download->hash, source->second.len,
                                                source->second.hash, !assemblyKey.empty());
    if (!entry || entry->patchLen >= download->len) continue;
    if (download->len > patchLimit || source->second.len > patchLimit) {
      Console::Log(fmt::format("Updater: {} comes whole: it is larger than the patch limit of {} bytes", download->name,
                               patchLimit));
      continue;
    }
    auto patch = std::make_shared<DownloadPatch>();
    patch->url = GetDownloadURL(entry->patch);
    if (patch->url.starts_with("http://") || patch->url.starts_with("https://")) patch->url += "?v=" + entry->patchHash;
    patch->len = entry->patchLen;
    patch->hash = entry->patchHash;
    if (key) {
      // The result must be the file the signed version list names.
      if (!Utility::EqualsIgnoreCase(Sha256::Text(entry->sha256), download->sha256)) continue;
      patch->sha256 = Sha256::Text(entry->patchSha256);
    }
    patch->sourcePath = source->second.path;
    patch->sourceOffset = source->second.offset;
    patch->sourceLen = source->second.len;
    if (entry->transform == PatchEntry::kScriptAssemblyDecrypted) patch->assemblyKey = assemblyKey;
    if (!d->UsePatch(download, std::move(patch))) continue;
    ++patched;
    patchBytes += entry->patchLen;
    wholeBytes += download->len;
  }
  _patchSources.clear();
  if (patched > 0)
    Console::Log(fmt::format("Updater: {} of {} files come as patches: {} bytes instead of {}", patched,
                             d->downloads().size(), patchBytes, wholeBytes));
}

}  // namespace Tessel
