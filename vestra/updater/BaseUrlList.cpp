/*
 * Keeps base URLs in order with one failure flag each, and moves the preferred index on when that
 * base fails.
 */
#include "vestra/updater/BaseUrlList.h"

#include <utility>

namespace Tessel {

BaseUrlList::BaseUrlList(std::vector<std::string> bases) {
  for (std::string& base : bases) {
    if (base.empty()) continue;
    if (base.back() != '/') base += '/';
    _bases.push_back(std::move(base));
  }
  _failed.assign(_bases.size(), false);
}

std::vector<std::string> BaseUrlList::Split(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';') {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

void BaseUrlList::Failed(size_t index) {
  if (index >= _bases.size()) return;
  // Repeated failures of one base count once, since AllFailed compares the count with the list
  // size.
  if (!_failed[index]) {
    _failed[index] = true;
    ++_failedCount;
  }
  if (index == _preferred) _preferred = After(index);
}

// The preferred index stays where it is.
void BaseUrlList::ClearFailures() {
  _failed.assign(_bases.size(), false);
  _failedCount = 0;
}

}  // namespace Tessel
