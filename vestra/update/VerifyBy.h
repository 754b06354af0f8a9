// How Versions::IsNew checks a loose file whose length already matches its record.
#pragma once

#include <cstdint>

namespace Tessel {

enum class VerifyBy : int32_t {
  Size = 0,  // the length alone vouches for the file
  Hash = 1,  // the file is read and its CRC-32 hash text compared
};

}  // namespace Tessel
