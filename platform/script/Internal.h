// Helpers shared by the host's sources; not part of its interface.
#pragma once

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>

namespace platform::script::detail {

std::string Utf8(MonoString* text);
// "Namespace.Outer+Inner".
std::string ClassFullName(MonoClass* klass);

}  // namespace platform::script::detail
