// Helpers shared by the host's sources; not part of its interface.
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>

// Exported by the runtime library, declared in a header that the distribution does not install:
// attach a thread the runtime did not start for the length of a call into managed code, and
// return it to the runtime's safe state afterwards (the cookie is the domain that was current).
extern "C" {
void* mono_threads_attach_coop(MonoDomain* domain, void** state);
void mono_threads_detach_coop(void* cookie, void** state);
}

namespace platform::script::detail {

std::string Utf8(MonoString* text);
// The script domain `domain` is retired instead of unloaded when its last reference goes: the
// watchdog interrupted a script in it, and the runtime may have left handles into it on the
// thread (docs/script-host.md, "The watchdog"), which its unload would fail an assertion on.
void KeepLoaded(MonoDomain* domain);
// "Namespace.Outer+Inner".
std::string ClassFullName(MonoClass* klass);

}  // namespace platform::script::detail
