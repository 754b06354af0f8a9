// Hash maps keyed by std::string that are looked up by std::string_view without building a
// string: the registries and caches of the resource library are hit on every load call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Tessel {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <class T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

}  // namespace Tessel
