// The version list "ver": the input is the whole file. Past its version number it is also the
// loose records "res.loose" beside a disk (the same count and records).
//
// Reads it as the updater does (the version number, then every record into the update map, the
// loose records with the disk) and asks IsNew for each record, as the download plan does. Loose
// records that cannot be read are reported and ignored, never thrown. Damage must end as the documented
// IOException (or -1 from LoadVersion), never as anything else; what is read must hold the
// list's rules: no record with an unsafe name, no more records than the count says.
#include <algorithm>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Tessel::Versions;
  vestra::fuzz::Quiet();
  const auto& dir = vestra::fuzz::Scratch();
  const std::string ver = dir.Path(Versions::Filename);
  vestra::fuzz::WriteFile(ver, data, size);

  int32_t version = Versions::LoadVersion(ver);
  VESTRA_FUZZ_CHECK(size >= 4 || version == -1, "a list shorter than its version number has a version");
  if (size >= 4) vestra::fuzz::WriteFile(dir.Path(std::string(Versions::Dataname) + Versions::LooseSuffix), data + 4, size - 4);
  VESTRA_FUZZ_CHECK(!Versions::LoadDisk(dir.Path(Versions::Dataname)), "a disk was loaded where there is none");
  for (const auto& [name, file] : Versions::LooseData())
    VESTRA_FUZZ_CHECK(Tessel::UnsafeNameReason(name).empty(), "a loose record with an unsafe name was kept");
  try {
    auto list = Versions::LoadVersions(ver, true);
    int32_t count = 0;
    for (size_t i = 4; i < 8 && i < size; ++i) count |= int32_t(uint32_t(data[i]) << (8 * (i - 4)));
    VESTRA_FUZZ_CHECK(int64_t(list.size()) <= std::max<int64_t>(count, 0), "more records than the list's count");
    VESTRA_FUZZ_CHECK(Versions::UpdateData().size() <= list.size(), "the update map holds records not in the list");
    for (const auto& file : list) {
      VESTRA_FUZZ_CHECK(Tessel::UnsafeNameReason(file->name).empty(), "a record with an unsafe name was kept");
      VESTRA_FUZZ_CHECK(Versions::UpdateData().count(file->name) == 1, "a record of the list is not in the map");
      (void)Versions::IsNew(dir.Path(file->name), file->len, file->hash);
    }
  } catch (const platform::io::IOException&) {
    // damaged list: the documented failure
  }
  Versions::Reset();
  dir.Clean();  // the directories the names asked for
  return 0;
}
