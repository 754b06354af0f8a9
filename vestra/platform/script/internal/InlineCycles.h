// Keeps the interpreter from inlining along endless call chains.
//
// The interpreter of this runtime version inlines small methods into their callers while it
// compiles them, and follows a call in an inlined body into the next inlining without a depth
// limit: a small method that calls itself, or small methods that call each other in a ring, make
// it recurse until the native stack overflows ("Stack overflow in unmanaged"), which ends the
// process, as soon as any caller of them is compiled, whether or not the call ever runs. The
// JIT limits its inlining depth and is not affected.
//
// Before anything of a freshly loaded image is compiled, the methods that lie on such a ring
// (the small ones that can reach themselves through calls to small methods of the same image)
// are marked not to be inlined, as [MethodImpl(MethodImplOptions.NoInlining)] would; calls to
// them stay calls. Nothing else changes: methods off a ring are inlined as before.
#pragma once

#include <mono/metadata/image.h>

#include <cstddef>

namespace platform::script::detail {

// Marks the methods of `image` that lie on a ring of small methods; the number marked.
std::size_t KeepCallRingsFromInlining(MonoImage* image);

}  // namespace platform::script::detail
