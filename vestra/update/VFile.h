// One file record of a version list ("ver") or of the virtual disk index ("res").
//
// Stored as name (length-prefixed UTF-8), len (int64 little-endian), hash (length-prefixed
// UTF-8), in this order; id and offset are never stored (see docs/formats-versions.md).
// Records are shared: a list, a map and a disk index hold the same record objects, so an
// offset computed by the disk is seen through every holder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"

namespace Tessel {

class VFile {
 public:
  std::string hash;      // hash text (8 lower-case hex digits); compared ignoring case
  int64_t id = 0;        // position in a loaded disk index; 0 in version list records
  int64_t len = 0;       // length in bytes
  std::string name;      // path relative to the directory of the list or the disk
  int64_t offset = -1;   // content position inside the disk data file; -1 outside a disk

  void Serialize(platform::io::BinaryWriter& writer) const;
  void Deserialize(platform::io::BinaryReader& reader);
};

using VFilePtr = std::shared_ptr<VFile>;

// The record count (int32) that starts a list of records. One below 0 is damage, an IOException
// naming the stream and the offset ("... is damaged: the record count at offset 4 is -1"),
// never an empty list.
int32_t ReadRecordCount(platform::io::BinaryReader& reader);

// Why a record name must not become a path ("" when it may): empty, absolute, with a ".."
// component, a backslash or a NUL byte, or with an empty or "." component ("a/", "./a", "a//b":
// no file of a release is named so, and the bundle loader refuses such names). Names from lists
// and disk indexes are checked with it before they reach the file system.
std::string_view UnsafeNameReason(std::string_view name);

}  // namespace Tessel
