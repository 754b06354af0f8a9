// The placeholders of a binary packet's JSON: {"_placeholder":true,"num":N} stands for the
// packet's attachment N (a binary frame of its own).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Vestra::Net::internal {

// Whether `value` is a placeholder: an object with "_placeholder" true and a number "num".
inline bool IsPlaceholder(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  auto flag = value.find("_placeholder");
  if (flag == value.end() || !flag->is_boolean() || !flag->get<bool>()) return false;
  auto num = value.find("num");
  return num != value.end() && num->is_number();
}

// Checks that the placeholders of `json` and the attachment count agree: every placeholder's
// num is a whole number below `attachments` and every attachment has a placeholder. Throws
// std::invalid_argument naming the disagreement. No recursion: the JSON may nest deeply.
inline void CheckPlaceholders(const nlohmann::json* json, int32_t attachments) {
  std::vector<bool> seen(static_cast<size_t>(attachments < 0 ? 0 : attachments), false);
  size_t referenced = 0;
  std::vector<const nlohmann::json*> todo;
  if (json) todo.push_back(json);
  while (!todo.empty()) {
    const nlohmann::json* value = todo.back();
    todo.pop_back();
    if (IsPlaceholder(*value)) {
      const auto& num = (*value)["num"];
      double n = num.get<double>();
      if (!num.is_number_integer() && !num.is_number_unsigned() && n != static_cast<double>(static_cast<int64_t>(n)))
        throw std::invalid_argument("a placeholder's num is not a whole number");
      if (n < 0 || n >= static_cast<double>(seen.size()))
        throw std::invalid_argument("a placeholder names attachment " + num.dump() + " of " +
                                    std::to_string(seen.size()));
      auto index = static_cast<size_t>(n);
      if (!seen[index]) {
        seen[index] = true;
        ++referenced;
      }
      continue;
    }
    if (value->is_structured())
      for (const auto& element : *value) todo.push_back(&element);
  }
  if (referenced != seen.size())
    throw std::invalid_argument(std::to_string(seen.size() - referenced) + " of " + std::to_string(seen.size()) +
                                " attachments have no placeholder");
}

}  // namespace Vestra::Net::internal
