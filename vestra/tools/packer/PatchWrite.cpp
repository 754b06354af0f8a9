/*
 * Compares a release's version list with those of earlier releases, makes binary patches for
 * changed files and writes those worth keeping, with a sorted and optionally signed patch list.
 * WritePatches collects jobs on one thread, lets workers claim them through an atomic counter,
 * then joins the workers and builds the list alone. Workers write only to the job they claimed,
 * and the job vector must not grow once they start. A job's failure becomes text in its step,
 * while an unreadable version list throws.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "vestra/tools/packer/Patches.h"
#include "vestra/update/Patch.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace Tessel {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  const std::streamsize size = in.tellg();
  std::vector<uint8_t> bytes(size_t(std::max<std::streamsize>(size, 0)));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffered bytes, so the state tested afterwards also covers a write that
  // fails only at the flush.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The version and the raw bytes are optional outputs; null skips them. WritePatches needs the raw
// bytes for the patch list's length and digest.
std::vector<ListRecord> ReadList(const fs::path& dir, int32_t* version, std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> list = ReadFile(dir / Versions::Filename);
  auto read = ReadVersionList(list);
  if (!read.ok()) throw std::runtime_error((dir / Versions::Filename).string() + ": " + read.error());
  if (version) *version = read.value().first;
  if (bytes) *bytes = std::move(list);
  return std::move(read.value().second);
}

struct Job {
  PatchStep step;
  ListRecord target;
  ListRecord source;
  std::vector<PatchEntry> entries;  // kept
};

// Both limits must hold, and they meet at 4096 bytes. Below that the saving decides: for 4000
// bytes, a 3000-byte patch is within 75% but saves only 1000, so it is refused. Above it the share
// decides: for 10000 bytes, the largest patch kept is 7500.
bool Clearly(size_t patch, int64_t len) {
  return double(patch) <= kMaxPatchShare * double(len) && len - int64_t(patch) >= kMinPatchSaving;
}

}  // namespace

// The limit is inclusive: 262144 bytes still gives level 19, 262145 gives 3.
int PatchLevelFor(int64_t len) { return len <= (int64_t(256) << 10) ? 19 : 3; }

PatchesWritten WritePatches(const std::string& dir, const std::vector<std::string>& fromDirs, const SigningKey* key,
                            int level, const std::string& assemblyKey) {
  int32_t version = 0;
  std::vector<uint8_t> listBytes;
  const std::vector<ListRecord> now = ReadList(dir, &version, &listBytes);

  // Every (file, earlier content) pair once, whichever earlier releases share it.
  std::vector<Job> jobs;
  std::map<std::tuple<std::string, int64_t, std::string>, bool> seen;
  for (const std::string& from : fromDirs) {
    const std::vector<ListRecord> before = ReadList(from, nullptr, nullptr);
    std::map<std::string, const ListRecord*> byName;
    for (const ListRecord& r : before) byName[r.name] = &r;  // a later duplicate wins, as in a disk
    for (size_t i = 1; i < now.size(); ++i) {
      const ListRecord& target = now[i];
      if (target.name == Versions::Dataname) continue;
      auto it = byName.find(target.name);
      if (it == byName.end()) continue;
      const ListRecord& source = *it->second;
      if (source.len == target.len && Utility::EqualsIgnoreCase(source.hash, target.hash)) continue;  // unchanged
      // Earlier releases that share the same content of a file would give the same patch, so only
      // the first such folder in fromDirs gets a job and is named in its step.
      if (!seen.emplace(std::make_tuple(target.name, source.len, source.hash), true).second)
        continue;
      Job job;
      job.step.name = target.name;
      job.step.from = from;
      job.step.sourceLen = source.len;
      job.step.len = target.len;
      job.target = target;
      job.source = source;
      jobs.push_back(std::move(job));
    }
  }

  // The patches, several files at a time.
  std::atomic<size_t> next{0};
  // The counter hands each index to one worker, so a job needs no lock. A continue in the body
  // also moves on to the next index.
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& job = jobs[i];
      try {
        const std::vector<uint8_t> source = ReadFile(fs::path(job.step.from) / job.source.name);
        const std::vector<uint8_t> target = ReadFile(fs::path(dir) / job.target.name);
        if (int64_t(source.size()) != job.source.len || int64_t(target.size()) != job.target.len) {
          job.step.why = int64_t(source.size()) != job.source.len ? "the earlier release's file does not match its version list"
                                                                   : "the file does not match the version list";
          continue;
        }
        // The checks and digests of the two files run beside the patch's making.
        auto sourceCrc = std::async(std::launch::async, [&] { return Utility::GetCRC32Hash(source); });
        // The tasks hold references to source and target. A future from std::async waits in its
        // destructor, so both buffers outlive the tasks even when MakePatch throws.
        auto sourceDigest = std::async(std::launch::async, [&] { return Sha256::Of(source); });
        auto targetDigest = std::async(std::launch::async, [&] { return Sha256::Of(target); });
        const int patchLevel = level > 0 ? level : PatchLevelFor(job.target.len);
        std::vector<uint8_t> patch = MakePatch(source, target, patchLevel);
        const Sha256::Digest targetSha = targetDigest.get(), sourceSha = sourceDigest.get();
        if (!Utility::EqualsIgnoreCase(sourceCrc.get(), job.source.hash)) {
          job.step.why = "the earlier release's file does not match its version list";
          continue;
        }
        job.step.patchLen = int64_t(patch.size());
        const int64_t len = job.target.len;
        // Writes the patch file before adding its entry, so a failed write adds none. Both kinds
        // of patch record the digests of the files as they stand on disk, not of the decrypted
        // bytes.
        auto keep = [&](const std::vector<uint8_t>& bytes, int32_t transform) {
          PatchEntry e;
          e.name = job.target.name;
          e.len = len;
          e.hash = job.target.hash;
          e.sha256 = targetSha;
          e.sourceLen = job.source.len;
          e.sourceHash = job.source.hash;
          e.sourceSha256 = sourceSha;
          e.patch = PatchList::PatchPath(job.source.hash, job.target.hash, transform);
          e.patchLen = int64_t(bytes.size());
          e.patchHash = Utility::GetCRC32Hash(bytes);
          e.patchSha256 = Sha256::Of(bytes);
          e.transform = transform;
          WriteFile(fs::path(dir) / e.patch, bytes);
          job.entries.push_back(e);
          return e.patch;
        };
        const bool plain = Clearly(patch.size(), len);
        if (plain) job.step.patch = keep(patch, PatchEntry::kPlain);
        else
          job.step.why = double(patch.size()) > kMaxPatchShare * double(len)
                             ? fmt::format("the patch would be {:.0f}% of the file",
                                           100.0 * double(patch.size()) / double(std::max<int64_t>(len, 1)))
                             : fmt::format("the patch would be {} bytes, saving {} of {}, less than the {} bytes a "
                                           "patch must save",
                                           patch.size(), len - int64_t(patch.size()), len, kMinPatchSaving);
        if (!assemblyKey.empty()) {
          // The same over the decrypted script assembly, when both versions hold one.
          std::vector<uint8_t> plainSource = source, plainTarget = target;
          // Decryption changes its buffer, so it runs on copies. If either version cannot be
          // decrypted, the second patch is skipped and the first result stands.
          if (CryptScriptAssembly(plainSource, assemblyKey, false).ok() &&
              CryptScriptAssembly(plainTarget, assemblyKey, false).ok()) {
            std::vector<uint8_t> scripts = MakePatch(plainSource, plainTarget, patchLevel);
            // Judged against the whole file on its own, so it can be kept when the plain patch was
            // not: for 100000 bytes, 80000 is refused and 60000 passes.
            if (scripts.size() < patch.size() && Clearly(scripts.size(), len)) {
              job.step.scriptsPatchLen = int64_t(scripts.size());
              job.step.scriptsPatch = keep(scripts, PatchEntry::kScriptAssemblyDecrypted);
            }
          }
        }
      } catch (const std::exception& ex) {
        // An exception leaving a thread would end the process, so it becomes the step's reason.
        // Clearing the entries keeps a half-finished job out of the list.
        job.step.why = ex.what();
        job.step.patch.clear();
        job.step.scriptsPatch.clear();
        job.entries.clear();
      }
    }
  };
  // hardware_concurrency may return 0, hence the floor of 1. The calling thread is a worker too:
  // for 8 threads 7 are started, and with no jobs none are and work returns at once.
  const size_t threads = std::min<size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  PatchesWritten written;
  PatchList list;
  list.version = version;
  list.listLength = int64_t(listBytes.size());
  list.listDigest = Sha256::Of(listBytes);
  for (Job& job : jobs) {
    list.entries.insert(list.entries.end(), job.entries.begin(), job.entries.end());
    written.files.push_back(std::move(job.step));
  }
  // Sorting comes before signing and serializing, so both see the entries in their final order.
  std::sort(list.entries.begin(), list.entries.end(), [](const PatchEntry& a, const PatchEntry& b) {
    return std::tie(a.name, a.sourceHash, a.sourceLen, a.transform) < std::tie(b.name, b.sourceHash, b.sourceLen, b.transform);
  });
  std::sort(written.files.begin(), written.files.end(), [](const PatchStep& a, const PatchStep& b) {
    return std::tie(a.name, a.from) < std::tie(b.name, b.from);
  });
  // The steps are complete by now, so the caller still learns why nothing was kept.
  if (list.entries.empty()) return written;
  if (key) {
    list.algorithm = PatchList::kEd25519;
    list.keyId = key->Public().Id();
    list.signature = key->Sign(list.SignedMessage());
    written.listSigned = true;
  }
  const std::vector<uint8_t> bytes = list.Serialize();
  WriteFile(fs::path(dir) / PatchList::Filename, bytes);
  written.listBytes = int64_t(bytes.size());
  return written;
}

}  // namespace Tessel
