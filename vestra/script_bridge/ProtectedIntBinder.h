// The value-type binder of the scripts' protected int (Vestra.Core.ProtectedInt,
// managed/ProtectedValues.cs): native code reads and writes the masked struct directly, with the
// same masking and check as the script (the domain's salt is read once per domain).
//
//   const auto* binder = ProtectedIntBinder::For(*domain);
//   int32_t gold = binder->Read(*domain, boxedProtectedInt);      // TamperedValue on a broken check
//   MonoObject* boxed = binder->Box(*domain, 120);
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ValueTypeBinder.h"

namespace Vestra::Helper {

// A protected value whose check does not match what it holds.
class TamperedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProtectedIntBinder final : public platform::script::ValueTypeBinder {
 public:
  static constexpr std::string_view Type = "Vestra.Core.ProtectedInt";

  // The process's one binder.
  static const std::shared_ptr<ProtectedIntBinder>& Instance();

  // The struct as it is: the masked form is what native code copies (no unmasking on the way).
  std::size_t Size() const override { return sizeof(Layout); }
  void CopyToNative(const void* script, void* native) const override { std::memcpy(native, script, sizeof(Layout)); }
  void CopyFromNative(const void* native, void* script) const override { std::memcpy(script, native, sizeof(Layout)); }

  // The value of a boxed ProtectedInt. Throws TamperedValue when its check is broken.
  std::int32_t Read(platform::script::ScriptDomain& domain, MonoObject* boxed) const;
  // A new boxed ProtectedInt holding `value`, masked with a fresh key.
  MonoObject* Box(platform::script::ScriptDomain& domain, std::int32_t value) const;

  // The struct's layout: masked bits, key, check.
  struct Layout {
    std::uint64_t masked, key, check;
  };
};

// Registers the binder in `domain` when its scripts know the type (ignored when the type
// already has a binder).
void RegisterProtectedIntBinder(platform::script::ScriptDomain& domain);

}  // namespace Vestra::Helper
