/*
 * Records damaged bundle files as tab-separated lines in a text file inside one configured
 * directory, and reads them back later. SetDirectory picks the directory and hooks Report into the
 * bundle layer; Report appends a line, Damaged parses the lines and Clear removes the file. They
 * share one process-wide State under its mutex, and without a directory nothing is recorded or
 * listed. Paths go through Normalize both when written and when read, because the prefix and
 * duplicate tests compare plain strings.
 */
#include "vestra/update/Repair.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/engine/Console.h"

namespace Tessel {

namespace fs = std::filesystem;
using platform::engine::Console;

namespace {

struct State {
  std::mutex lock;
  std::string directory;  // normalized, no trailing "/"
  std::set<std::pair<std::string, uint64_t>> reported;  // by this process: said once
};

State& state() {
  static State s;
  return s;
}

// A tab or line break inside a path or reason would split the record when Damaged reads it back,
// so each becomes a space.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

}  // namespace

std::string Repair::Normalize(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  std::string p = (ec ? fs::path(path) : absolute).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

void Repair::SetDirectory(const std::string& directory) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    platform::assets::SetDamageHandler(
        [](const std::string& path, uint64_t offset, const std::string& reason) { Report(path, offset, reason); });
  });
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.directory = directory.empty() ? std::string() : Normalize(directory);
}

const std::string& Repair::directory() { return state().directory; }

void Repair::Report(const std::string& path, uint64_t offset, const std::string& reason) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.directory.empty()) return;
  const std::string file = Normalize(path);
  // The added "/" keeps siblings out: for the directory "/data/up", "/data/up/a" matches but
  // "/data/up2/a" does not.
  if (!file.starts_with(s.directory + "/")) return;  // not ours to repair
  if (!s.reported.emplace(file, offset).second) return;
  std::ofstream out(s.directory + "/" + Filename, std::ios::app);
  out << offset << '\t' << OneLine(file) << '\t' << OneLine(reason) << '\n';
  if (!out) {
    Console::LogError("Repair: cannot record the damaged file " + file + " in " + s.directory + "/" + Filename);
    return;
  }
  Console::LogWarning("Repair: " + (offset > 0 ? "the bundle at offset " + std::to_string(offset) + " of " : std::string()) +
                      file + " failed its checks; the next update pass downloads it again");
}

std::vector<Repair::Entry> Repair::Damaged() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Entry> entries;
  std::set<std::pair<std::string, uint64_t>> listed;
  if (s.directory.empty()) return entries;
  std::ifstream in(s.directory + "/" + Filename);
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    Entry e;
    try {
      e.offset = std::stoull(line.substr(0, a));
    } catch (const std::exception&) {
      continue;
    }
    e.path = Normalize(line.substr(a + 1, b - a - 1));
    e.reason = line.substr(b + 1);
    // State::reported only stops repeats within one process, so the file can hold the same pair
    // from several runs; the first one is kept.
    if (listed.emplace(e.path, e.offset).second) entries.push_back(std::move(e));
  }
  return entries;
}

void Repair::Clear() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.directory.empty()) return;
  std::error_code ec;
  fs::remove(s.directory + "/" + Filename, ec);
  // Otherwise damage that recurs after the clear would count as already reported and never reach
  // the new list.
  s.reported.clear();
}

}  // namespace Tessel
