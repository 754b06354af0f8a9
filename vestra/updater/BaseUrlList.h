// The servers a game's releases come from: one base URL, or several (CDNs of different
// providers in front of the same origin), tried in turn.
//
//   auto bases = std::make_shared<Tessel::BaseUrlList>(
//       Tessel::BaseUrlList::Split("https://a.example/hot/DLC/ https://b.example/hot/DLC/"));
//   size_t base = bases->preferred();       // where the next request goes
//   ... the request through base failed (refused, timed out, stalled, 5xx, wrong bytes) ...
//   bases->Failed(base);                    // the next base is preferred from now on
//   size_t next = bases->After(base);       // where that request goes again
//
// The preferred base stays where it is until a request through it fails; requests that were
// under way on an earlier preferred base and fail later do not move it again, so one dead CDN
// costs the requests that were on it, not one per file. `failed` counts the bases that failed
// since the last ClearFailures (the updater clears it when a pass asks for the version list and
// when the downloads restart): when it reaches size(), every server has failed.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tessel {

class BaseUrlList {
 public:
  BaseUrlList() = default;
  // Each base gets a trailing "/" when it has none; empty entries are dropped.
  explicit BaseUrlList(std::vector<std::string> bases);

  // The bases of a setting or an option: separated by spaces, commas or semicolons.
  static std::vector<std::string> Split(std::string_view text);

  size_t size() const { return _bases.size(); }
  bool empty() const { return _bases.empty(); }
  const std::string& operator[](size_t index) const { return _bases[index]; }
  const std::vector<std::string>& bases() const { return _bases; }

  size_t preferred() const { return _preferred; }
  // The base after index, in the list's order and round.
  size_t After(size_t index) const { return _bases.empty() ? 0 : (index + 1) % _bases.size(); }
  // Where a request that failed through index goes next: the preferred base when that is another
  // one (it has not failed yet as far as we know), else the base after index.
  size_t NextFor(size_t index) const { return _preferred != index ? _preferred : After(index); }

  // A request through index failed: when index is the preferred base, the next one becomes it.
  void Failed(size_t index);
  // Whether index failed since the last ClearFailures.
  bool HasFailed(size_t index) const { return index < _failed.size() && _failed[index]; }
  size_t failed() const { return _failedCount; }
  bool AllFailed() const { return !_bases.empty() && _failedCount == _bases.size(); }
  void ClearFailures();

 private:
  std::vector<std::string> _bases;
  std::vector<bool> _failed;
  size_t _failedCount = 0;
  size_t _preferred = 0;
};

}  // namespace Tessel
