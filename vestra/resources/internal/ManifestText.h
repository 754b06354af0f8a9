// Internal: reads a manifest straight from its JSON text, without building a JSON document.
//
// A manifest of 20,000 bundles is 40,000 small objects; as a document each becomes a tree of
// maps and strings that lives only until the manifest is read, which cost most of an up-to-date
// start's time and memory. This reader takes the text event by event into the Manifest. It
// accepts only the manifest's plain shape (the four known arrays at the top, the known fields in
// their entries, every value of its type, no key twice); anything else answers false, and the
// caller reads the text through the document as before, so a manifest that is refused is refused
// with the same message, and one with extra fields or nulls reads the same.
#pragma once

#include <string_view>

#include "vestra/resources/Manifest.h"

namespace Tessel::detail {

// True when `text` had the plain shape and `out` holds it; false (and `out` unspecified) otherwise.
bool ReadManifestText(std::string_view text, Manifest& out);

}  // namespace Tessel::detail
