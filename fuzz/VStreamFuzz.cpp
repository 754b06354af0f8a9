// The decrypting assembly stream: the input is a key, a stream's range and a run of operations
// over stored bytes (layout in VStreamInput.h).
//
// Every byte a read delivers must be the byte at the same absolute index of the AES-ECB
// decryption of the whole stored array, zero-filled to whole blocks (the window rule gives the
// same bytes because ECB blocks are independent). A read delivers min(count, what is left); a
// refused argument is an ArgumentException or IOException; a key the cipher refuses makes reads
// fail with a CryptographicException. Nothing else may escape and nothing may touch memory
// outside the array.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/VStreamInput.h"
#include "vestra/launcher/AesEcb.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/VStream.h"
#include "vestra/platform/io/Errors.h"

namespace {

using Vestra::Core::AesEcb;
using Vestra::Core::CryptographicException;
using Vestra::Core::VStream;
using vestra::fuzz::VStreamInput;

// The stored array decrypted as a whole, zero-filled to whole blocks.
std::vector<uint8_t> Plain(const std::vector<uint8_t>& stored, const std::string& key) {
  std::vector<uint8_t> padded(stored);
  padded.resize((stored.size() + AesEcb::BlockSize - 1) / AesEcb::BlockSize * AesEcb::BlockSize, 0);
  AesEcb cipher(key, false, false);
  cipher.Blocks(padded.data(), padded.data(), padded.size());
  return padded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  VStreamInput in = VStreamInput::From(data, size);
  auto buffer = std::make_shared<std::vector<uint8_t>>(in.stored);

  std::unique_ptr<VStream> stream;
  try {
    if (in.ranged)
      stream = std::make_unique<VStream>(buffer, in.key, int(in.index), int(in.count), in.visible);
    else
      stream = std::make_unique<VStream>(buffer, in.key);
  } catch (const platform::io::ArgumentException&) {
    return 0;  // a short key with no launcher, or a range outside the array
  }
  const std::string key = stream->EffectiveKey();
  const bool cipherTakesKey = AesEcb::IsValidKey(key);
  const int64_t origin = in.ranged ? in.index : 0;
  bool encrypted = true;

  for (const auto& op : in.ops) {
    try {
      switch (op.kind) {
        case VStreamInput::Read:
        case VStreamInput::ReadByte: {
          const int64_t at = origin + stream->Position();
          const int64_t left = std::max<int64_t>(0, stream->Length() - stream->Position());
          int count = op.kind == VStreamInput::Read ? std::abs(int(op.a)) : 1;
          int offset = std::abs(int(op.b)) % 64;
          std::vector<uint8_t> out(size_t(offset) + size_t(count), 0xA5);
          int got;
          if (op.kind == VStreamInput::Read) {
            got = stream->Read(out, offset, count);
          } else {
            int byte = stream->ReadByte();
            got = byte < 0 ? 0 : 1;
            if (byte >= 0) out[size_t(offset)] = uint8_t(byte);
          }
          VESTRA_FUZZ_CHECK(got == std::min<int64_t>(count, left), "a read delivered other than what is left");
          if (got > 0) {
            VESTRA_FUZZ_CHECK(!encrypted || cipherTakesKey, "a read under a refused key delivered bytes");
            const std::vector<uint8_t> expected = encrypted ? Plain(*buffer, key) : *buffer;
            VESTRA_FUZZ_CHECK(std::memcmp(out.data() + offset, expected.data() + at, size_t(got)) == 0,
                              "a read delivered bytes other than the decryption of the array");
          }
          break;
        }
        case VStreamInput::SeekBegin: stream->Seek(op.a, platform::io::SeekOrigin::Begin); break;
        case VStreamInput::SeekCurrent: stream->Seek(op.a, platform::io::SeekOrigin::Current); break;
        case VStreamInput::SeekEnd: stream->Seek(op.a, platform::io::SeekOrigin::End); break;
        case VStreamInput::SetPosition: stream->SetPosition(op.a); break;
        case VStreamInput::SetLength: stream->SetLength(op.a); break;
        case VStreamInput::ToArray: {
          auto copy = stream->ToArray();
          VESTRA_FUZZ_CHECK(int64_t(copy.size()) == stream->Length(), "ToArray gave other than the length");
          break;
        }
        case VStreamInput::TryGetBuffer: {
          VStream::ArraySegment segment;
          bool got = stream->TryGetBuffer(segment);
          VESTRA_FUZZ_CHECK(got == (in.ranged && in.visible), "the buffer was given out against the stream's visibility");
          break;
        }
        case VStreamInput::ToggleEncrypted:
          encrypted = !encrypted;
          stream->SetEncrypted(encrypted);
          break;
        case VStreamInput::Dispose: stream->Dispose(); break;
      }
    } catch (const platform::io::ArgumentException&) {
    } catch (const platform::io::IOException&) {
    } catch (const CryptographicException&) {
      VESTRA_FUZZ_CHECK(!cipherTakesKey, "a read failed under a key the cipher takes");
    }
  }
  return 0;
}
