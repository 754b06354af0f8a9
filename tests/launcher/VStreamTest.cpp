#include <gtest/gtest.h>

#include <random>

#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/VStream.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/io/Errors.h"
#include "tests/support/FreshState.h"

using namespace Vestra::Core;
using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::io::ArgumentException;
using platform::io::IOException;
using platform::io::SeekOrigin;
using Bytes = std::vector<uint8_t>;

namespace {

// Sixteen ASCII characters are also sixteen bytes, so this key meets both the constructor's
// character count and the AES key size.
const std::string Key16 = "0123456789abcdef";
const std::string Closed = "<color=#db4259>[Vestra Error]</color> stream is closed";
const std::string NotExpandable = "<color=#db4259>[Vestra Error]</color> VStream is not expandable";

// The fixed seed gives the same bytes on every run. They need not be real ciphertext: without
// padding any whole block decrypts to something, which is enough to compare two readers.
VStream::Buffer Stored(size_t n, uint32_t seed = 1) {
  auto b = std::make_shared<Bytes>(n);
  std::mt19937 random(seed);
  for (auto& x : *b) x = uint8_t(random());
  return b;
}

// The window rule, literally: a zero-filled window of (count / 16 * 16 + 32) bytes from the
// aligned start, decrypted as a whole, then `count` bytes from the start's offset in it.
Bytes WindowRule(const Bytes& stored, const std::string& key, int start, int count) {
  // Rounds down to a block boundary counted from the start of the array, not from a stream's
  // origin: start 23 gives 16, so the wanted bytes begin 7 into the window.
  int aligned = start / 16 * 16;
  // The extra 32 bytes cover the offset and the partial last block. For count 17 the window is 48
  // bytes; at worst the offset is 15 and the remainder 15, which makes 30.
  Bytes window(size_t(count / 16 * 16 + 32), 0);
  // Clips the copy at the end of the array and leaves the rest of the window zero. The subtraction
  // is unsigned, so start must not pass the array's size; start equal to the size is fine, as 96
  // of 96 copies nothing.
  size_t n = std::min(window.size(), stored.size() - size_t(aligned));
  std::copy_n(stored.begin() + aligned, n, window.begin());
  auto plain = CryptoHelper::AesDecryptWithNoPadding(window, key);
  if (!plain) return {};
  // Keeps the slice below in range if decryption returns fewer bytes than asked for, with zeros
  // standing for the missing ones.
  if (plain->size() < size_t(start - aligned + count)) plain->resize(size_t(start - aligned + count), 0);
  return Bytes(plain->begin() + (start - aligned), plain->begin() + (start - aligned + count));
}

// Passes only when the call throws an ArgumentException with exactly this message and parameter
// name. An empty name is a value too: it is what errors about a combination of arguments carry.
template <class F>
void ExpectArgumentError(F&& f, const std::string& message, const std::string& param) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.ParamName(), param);
  }
}

// The argument error has its own handler, so a call that fails with the wrong kind of error is
// reported with its text.
template <class F>
void ExpectIOError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const ArgumentException& e) {
    ADD_FAILURE() << "argument error " << e.what();
  } catch (const IOException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

class VStreamTest : public ::testing::Test {
 protected:
  InitVestra* Launcher(std::optional<std::string> key) {
    auto* launcher = platform::engine::SceneObject::Create("Launcher")->AddComponent<InitVestra>();
    launcher->key = std::move(key);
    InitVestra::Instance = launcher;
    return launcher;
  }
  vestra::test::FreshState fresh;
};

}  // namespace

TEST_F(VStreamTest, ConstructorChecksInOrder) {
  auto b = Stored(100);
  ExpectArgumentError([&] { VStream s(nullptr, Key16); }, "buffer == null", "buffer");
  // Several arguments are wrong at once here and in the next call, so the message shows which
  // check runs first: buffer, then index, then count.
  ExpectArgumentError([&] { VStream s(nullptr, Key16, -1, -1); }, "buffer == null", "buffer");
  ExpectArgumentError([&] { VStream s(b, Key16, -1, -1); }, "index < 0", "index");
  ExpectArgumentError([&] { VStream s(b, Key16, 0, -1); }, "count < 0", "count");
  // 5 + 96 is 101, one past the 100 stored bytes; the stream at the end of the test takes 95 from
  // the same index and just fits.
  ExpectArgumentError([&] { VStream s(b, Key16, 5, 96); }, "invalid length of buffer", "");
  ExpectArgumentError([&] { VStream s(b, std::nullopt); }, "key == null: the assembly stream needs a key", "key");
  VStream whole(b, Key16, 5, 95);
  EXPECT_EQ(whole.Length(), 95);
}

TEST_F(VStreamTest, FormsAndBuffers) {
  auto b = Stored(100);
  // The length field is the absolute end index, not the byte count: index 7 with count 50 ends at
  // 57, and the stream's Length is 57 - 7 = 50.
  struct Case {
    std::function<std::unique_ptr<VStream>()> make;
    int origin, length;
    bool exposable;
  } cases[] = {
      {[&] { return std::make_unique<VStream>(b, Key16); }, 0, 100, false},
      {[&] { return std::make_unique<VStream>(b, Key16, 7, 50); }, 7, 57, false},
      {[&] { return std::make_unique<VStream>(b, Key16, 7, 50, true); }, 7, 57, true},
      {[&] { return std::make_unique<VStream>(b, Key16, 3, 0, false); }, 3, 3, false},
  };
  for (auto& c : cases) {
    auto s = c.make();
    EXPECT_EQ(s->Length(), c.length - c.origin);
    EXPECT_EQ(s->Capacity(), c.length - c.origin);
    EXPECT_EQ(s->Position(), 0);
    EXPECT_EQ(s->Seek(0, SeekOrigin::Current), c.origin);  // absolute index
    EXPECT_TRUE(s->CanRead());
    EXPECT_TRUE(s->CanSeek());
    EXPECT_FALSE(s->CanWrite());
    EXPECT_TRUE(s->Encrypted());
    EXPECT_EQ(s->ToArray(), Bytes(b->begin() + c.origin, b->begin() + c.length));  // stored, not decrypted
    // Starts with values that are neither the right answer nor empty, so a refusal has to clear
    // the segment and a success has to overwrite it.
    VStream::ArraySegment segment{b, 1, 1};
    EXPECT_EQ(s->TryGetBuffer(segment), c.exposable);
    if (c.exposable) {
      EXPECT_EQ(s->GetBuffer(), b);  // the caller's array itself
      EXPECT_EQ(segment.array, b);
      EXPECT_EQ(segment.offset, c.origin);
      EXPECT_EQ(segment.count, c.length - c.origin);
    } else {
      EXPECT_EQ(segment.array, nullptr);
      EXPECT_EQ(segment.count, 0);
      try {
        s->GetBuffer();
        ADD_FAILURE() << "GetBuffer handed out a private buffer";
      } catch (const platform::io::UnauthorizedAccessException& e) {
        EXPECT_EQ(e.Message(), "UnauthorizedAccess to get member buffer");
      }
    }
  }
}

// A key of at least 16 characters is used as given. A shorter one is replaced by the launcher's
// key, and by the default key if that is short as well; without a launcher, or with one that has
// no key, construction fails. The count is of characters, not bytes.
TEST_F(VStreamTest, KeyResolution) {
  const std::string long_key = "launcher-key-0123";   // 17 characters
  const std::string chinese16 = "一二三四五六七八九十甲乙丙丁戊己";  // 16 characters, 48 bytes
  struct Case {
    const char* what;
    std::optional<std::string> key;
    bool launcher;
    std::optional<std::string> launcherKey;
    std::optional<std::string> effective;  // nullopt: construction fails
  } cases[] = {
      {"16 characters used as given", Key16, false, std::nullopt, Key16},
      {"48-byte key of 16 characters", chinese16, false, std::nullopt, chinese16},
      {"15 characters take the launcher's", "0123456789abcde", true, long_key, long_key},
      {"short launcher key: the default", "short", true, "also short", std::string(VStream::DefaultKey())},
      {"empty key, empty launcher key", "", true, "", std::string(VStream::DefaultKey())},
      {"no launcher", "short", false, std::nullopt, std::nullopt},
      {"launcher without key", "short", true, std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    platform::engine::Engine::Reset();
    // Instance is a static pointer, so it is cleared by hand; otherwise a case without a launcher
    // could still find the one from the case before.
    InitVestra::Instance = nullptr;
    if (c.launcher) Launcher(c.launcherKey);
    try {
      // The view refers to the string in the case table, which outlives the stream built from it.
      std::optional<std::string_view> key;
      if (c.key) key = *c.key;
      VStream s(Stored(32), key);
      // Leaves the test if construction succeeded where it should fail, before the next line
      // dereferences an empty optional.
      ASSERT_TRUE(c.effective) << c.what << ": constructed";
      EXPECT_EQ(s.EffectiveKey(), *c.effective) << c.what;
    } catch (const ArgumentException& e) {
      // Only the cases with no effective key may arrive here, and the error must name the key.
      EXPECT_FALSE(c.effective) << c.what << ": " << e.what();
      EXPECT_EQ(e.ParamName(), "key");
    }
  }
  EXPECT_EQ(VStream::DefaultKey(), "mX7#pL2q_Rt9!wZe");

  // A destroyed launcher is no launcher.
  auto* launcher = Launcher(long_key);
  platform::engine::DestroyImmediate(launcher->sceneObject());
  // The key has to be a short one: a full-length key would be taken as given and the launcher
  // never consulted.
  EXPECT_THROW(VStream(Stored(32), "short"), ArgumentException);
}

// Compares reads from every start index with the window rule. The sizes are an array ending inside
// a block (100 is six blocks and 4 bytes), one of whole blocks (96) and one shorter than a block;
// the counts lie on and around multiples of 16.
TEST_F(VStreamTest, ReadsFollowTheWindowRule) {
  for (size_t size : {100u, 96u, 1u}) {
    auto b = Stored(size, uint32_t(size));
    for (int origin : {0, 7}) {
      // Origin 7 does not exist in the one-byte array.
      if (size_t(origin) >= size) continue;
      VStream s(b, Key16, origin, int(size) - origin);
      // The end itself is included, where Read must return 0 and ReadByte -1.
      for (int start = origin; start <= int(size); ++start) {
        for (int count : {0, 1, 2, 15, 16, 17, 31, 33, 40, 200}) {
          s.SetPosition(start - origin);
          // Three bytes more than needed, so that the read goes to a nonzero offset in the target.
          Bytes out(size_t(count) + 3, 0xEE);
          int n = s.Read(out, 3, count);
          // At index 90 of 100, a request for 40 yields 10.
          int available = std::max(0, std::min(count, int(size) - start));
          ASSERT_EQ(n, available) << size << " " << start << " " << count;
          // The full requested count goes in, not the available one, because the window is sized
          // from the request; the result is cut to n bytes afterwards.
          Bytes expected = WindowRule(*b, Key16, start, count);
          ASSERT_EQ(Bytes(out.begin() + 3, out.begin() + 3 + n), Bytes(expected.begin(), expected.begin() + n))
              << size << " " << origin << " " << start << " " << count;
          EXPECT_EQ(s.Position(), start - origin + n);
        }
        // The reads above moved the position, so it is set again to test ReadByte at the same
        // index.
        s.SetPosition(start - origin);
        int byte = s.ReadByte();
        if (start < int(size))
          ASSERT_EQ(byte, WindowRule(*b, Key16, start, 1)[0]);
        else
          ASSERT_EQ(byte, -1);
      }
    }
  }
}

// A round trip with known plaintext, which the comparison with WindowRule cannot give. The image
// is 48 bytes because encryption without padding takes whole 16-byte blocks.
TEST_F(VStreamTest, DecryptsAnEncryptedImage) {
  Bytes plain(48);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
  auto stored = std::make_shared<Bytes>(*CryptoHelper::AesEncryptWithNoPadding(plain, Key16));
  VStream s(stored, Key16);
  // Bytes 15 to 31 are the last of the first block and the whole second one, so the read crosses a
  // block boundary from an unaligned start.
  s.SetPosition(15);
  Bytes out(17);
  EXPECT_EQ(s.Read(out, 0, 17), 17);
  EXPECT_EQ(out, Bytes(plain.begin() + 15, plain.begin() + 32));
  // Unencrypted reads give the stored bytes.
  s.SetEncrypted(false);
  s.SetPosition(0);
  Bytes raw(48);
  EXPECT_EQ(s.Read(raw, 0, 48), 48);
  EXPECT_EQ(raw, *stored);
  s.SetPosition(5);
  EXPECT_EQ(s.ReadByte(), (*stored)[5]);
}

// A read that reaches the end is shortened, not refused: from 83, a request for 100 returns 17 and
// leaves the position at 100.
TEST_F(VStreamTest, ReadAtTheEnd) {
  VStream s(Stored(100), Key16);
  s.SetPosition(83);
  Bytes out(100);
  EXPECT_EQ(s.Read(out, 0, 100), 17);
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(s.Read(out, 0, 100), 0);
  EXPECT_EQ(s.ReadByte(), -1);
  s.SetPosition(1000);  // past the end is allowed
  EXPECT_EQ(s.Read(out, 0, 10), 0);
  EXPECT_EQ(s.ReadByte(), -1);
}

TEST_F(VStreamTest, ReadArgumentErrors) {
  VStream s(Stored(100), Key16);
  Bytes out(10);
  // A default span has no data pointer and counts as a null buffer.
  ExpectArgumentError([&] { s.Read(std::span<uint8_t>(), 0, 1); }, "buffer == null", "buffer");
  ExpectArgumentError([&] { s.Read(out, -1, 1); }, "offset < 0", "offset");
  ExpectArgumentError([&] { s.Read(out, 0, -1); }, "count < 0", "count");
  // 5 + 6 is 11, one more than the target holds; each value is valid by itself.
  ExpectArgumentError([&] { s.Read(out, 5, 6); }, "invalid buffer length", "");
  EXPECT_EQ(s.Position(), 0);
}

// The calls build on each other: each seek from Current starts where the last successful one
// ended, and a failed seek leaves the position alone, which is why it is still 20 after the
// errors.
TEST_F(VStreamTest, SeekAndPosition) {
  VStream s(Stored(10), Key16);
  EXPECT_EQ(s.Seek(-1, SeekOrigin::End), 9);
  EXPECT_EQ(s.Position(), 9);
  EXPECT_EQ(s.Seek(-4, SeekOrigin::Current), 5);
  EXPECT_EQ(s.Seek(20, SeekOrigin::Begin), 20);  // past the end
  ExpectIOError([&] { s.Seek(-1, SeekOrigin::Begin); }, "offset < 0 from the beginning of stream is invalid");
  // From position 20 this lands on -1, the first index before the stream.
  ExpectIOError([&] { s.Seek(-21, SeekOrigin::Current); }, "offset is before the stream which is invalid");
  ExpectIOError([&] { s.Seek(-11, SeekOrigin::End); }, "offset is before the stream which is invalid");
  // This is -2^32, whose low 32 bits are zero. Cut to an int first, it would look like a seek to
  // the end, so the check has to work on the full 64-bit value.
  ExpectIOError([&] { s.Seek(-4294967296LL, SeekOrigin::End); }, "offset is before the stream which is invalid");
  // One above the largest int. In spite of the message the limit is the int range, not the
  // stream's length: 20 was accepted above for a stream of 10 bytes.
  ExpectArgumentError([&] { s.Seek(2147483648LL, SeekOrigin::Begin); }, "offset > stream length is invalid",
                      "offset");
  ExpectArgumentError([&] { s.Seek(0, SeekOrigin(5)); }, "invalid seek origin", "");
  EXPECT_EQ(s.Position(), 20);
  ExpectArgumentError([&] { s.SetPosition(-1); }, "value < 0 is invalid", "value");
  ExpectArgumentError([&] { s.SetPosition(2147483648LL); }, "value > stream length is invalid", "value");

  // With an origin, indices are absolute and the origin is the floor.
  auto b = Stored(110);
  VStream r(b, Key16, 10, 100);
  EXPECT_EQ(r.Seek(0, SeekOrigin::Begin), 10);
  // 110 - 100 is 10, exactly the origin; one step further back is refused.
  EXPECT_EQ(r.Seek(-100, SeekOrigin::End), 10);
  ExpectIOError([&] { r.Seek(-101, SeekOrigin::End); }, "offset is before the stream which is invalid");
  // 10 + 2147483647 wraps in 32 bits to -2147483639, so this seek fails the check against the
  // origin.
  ExpectIOError([&] { r.Seek(2147483647LL, SeekOrigin::Begin); },
                "offset < 0 from the beginning of stream is invalid");  // wraps below the origin
}

// SetPosition accepts the largest int even though adding the origin wraps, so Read and ReadByte
// have to check the index themselves before touching the array.
TEST_F(VStreamTest, ReadsNeverLeaveTheArray) {
  auto b = Stored(110);
  VStream r(b, Key16, 10, 100);
  r.SetPosition(2147483647LL);  // 10 + value wraps to a negative index
  Bytes out(4);
  ExpectArgumentError([&] { r.Read(out, 0, 4); }, "the position lies outside the stored bytes (index -2147483639)",
                      "position");
  ExpectArgumentError([&] { r.ReadByte(); }, "the position lies outside the stored bytes (index -2147483639)",
                      "position");
}

TEST_F(VStreamTest, SetLengthAndCapacity) {
  auto b = Stored(100);
  // A copy, because SetLength changes the caller's array through the stream.
  const Bytes before = *b;
  VStream s(b, Key16, 0, 100, true);
  ConsoleCapture capture;
  // Going past the capacity of 100 writes a console line and changes nothing; it does not throw.
  s.SetLength(101);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{NotExpandable});
  EXPECT_EQ(s.Length(), 100);
  s.SetPosition(90);
  // Shortening below the position pulls the position back to the new end, here from 90 to 50.
  s.SetLength(50);
  EXPECT_EQ(s.Length(), 50);
  EXPECT_EQ(s.Position(), 50);
  s.SetLength(60);  // grows back within the capacity: the stored bytes 50..59 are zeroed
  EXPECT_EQ(Bytes(b->begin() + 50, b->begin() + 60), Bytes(10, 0));
  EXPECT_EQ(Bytes(b->begin(), b->begin() + 50), Bytes(before.begin(), before.begin() + 50));
  EXPECT_EQ(s.ToArray().size(), 60u);
  ExpectArgumentError([&] { s.SetLength(-1); }, "value does not fit the length (out of range)", "value");
  ExpectArgumentError([&] { s.SetLength(2147483648LL); }, "value does not fit the length (out of range)", "value");
  VStream r(Stored(100), Key16, 10, 90);
  // The value is 2147483638, a valid int, but with the origin 10 the end would be 2147483648, one
  // too many. Hence a different message from the two calls above.
  ExpectArgumentError([&] { r.SetLength(2147483647LL - 9); }, "value is too big", "value");

  capture.Clear();
  // The capacity may not go below the current length, which is 60 at this point.
  ExpectArgumentError([&] { s.SetCapacity(59); }, "value < capcacity is invalid", "value");
  s.SetCapacity(100);  // the same: nothing
  EXPECT_TRUE(capture.Lines().empty());
  // Both values are allowed by the length but differ from the capacity, so each writes the line,
  // and the capacity stays 100 even for the smaller one.
  s.SetCapacity(200);
  s.SetCapacity(60);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{NotExpandable, NotExpandable}));
  EXPECT_EQ(s.Capacity(), 100);
}

TEST_F(VStreamTest, NeverWrites) {
  VStream s(Stored(10), Key16);
  Bytes in(4);
  try {
    s.Write(in, 0, 4);
    ADD_FAILURE() << "wrote";
  } catch (const platform::io::NotSupportedException& e) {
    EXPECT_EQ(e.Message(), "VStream does not support write method!");
  }
  // Flush must be accepted although writing is not.
  s.Flush();
}

// Disposing only turns CanRead and CanSeek off and makes most members write one line per call; the
// data stays readable. The cases share one stream and must run in this order: SetPosition moves to
// 16, Read takes 16 to 31, and ReadByte therefore returns index 32.
TEST_F(VStreamTest, ClosedStreamWritesALineAndCarriesOn) {
  auto b = Stored(64);
  VStream s(b, Key16);
  s.Dispose();
  EXPECT_FALSE(s.CanRead());
  EXPECT_FALSE(s.CanSeek());
  ConsoleCapture capture;
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"Length", [&] { EXPECT_EQ(s.Length(), 64); }},
      {"Position", [&] { EXPECT_EQ(s.Position(), 0); }},
      {"SetPosition", [&] { s.SetPosition(16); }},
      {"Capacity", [&] { EXPECT_EQ(s.Capacity(), 64); }},
      {"SetCapacity", [&] { s.SetCapacity(64); }},
      {"Read", [&] {
         Bytes out(16);
         EXPECT_EQ(s.Read(out, 0, 16), 16);
         EXPECT_EQ(out, WindowRule(*b, Key16, 16, 16));
       }},
      {"ReadByte", [&] { EXPECT_EQ(s.ReadByte(), WindowRule(*b, Key16, 32, 1)[0]); }},
      {"Seek", [&] { EXPECT_EQ(s.Seek(1, SeekOrigin::Begin), 1); }},
  };
  for (auto& c : cases) {
    capture.Clear();
    c.call();
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{Closed}) << c.what;
  }
  capture.Clear();
  // SetLength is the exception here: it works on a closed stream without writing the line.
  s.SetLength(10);
  EXPECT_TRUE(capture.Lines().empty());
  // Argument checks come first for Position, after the line for Seek.
  ExpectArgumentError([&] { s.SetPosition(-1); }, "value < 0 is invalid", "value");
  EXPECT_TRUE(capture.Lines().empty());
  ExpectArgumentError([&] { s.Seek(2147483648LL, SeekOrigin::Begin); }, "offset > stream length is invalid",
                      "offset");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{Closed});
}

// Construction counts characters and accepts 20, but AES takes keys of 16, 24 or 32 bytes, so the
// refusal comes only when something is decrypted.
TEST_F(VStreamTest, AKeyTheCipherRefusesFailsEveryDecryptingRead) {
  const std::string key20 = "01234567890123456789";  // 20 characters pass construction
  auto b = Stored(64);
  VStream s(b, key20);
  ConsoleCapture capture;
  Bytes out(16);
  // The second attempt shows that a failed read leaves the stream as it was: the same error, the
  // same two lines, and the position still 0.
  for (int attempt = 0; attempt < 2; ++attempt) {
    capture.Clear();
    EXPECT_THROW(s.Read(out, 0, 16), CryptographicException);
    auto lines = capture.Lines(LogLevel::Error);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "<color=#db4259>[Vestra Error]</color> Vestra::Core::CryptographicException: Specified key is not a "
              "valid size for this algorithm: the key has 20 UTF-8 bytes, AES takes 16, 24 or 32");
    EXPECT_EQ(lines[1],
              "<color=#db4259>[Vestra Error]</color> Vestra::Core::CryptographicException: VStream could not "
              "decrypt 16 bytes at index 0: the key is not one the cipher takes");
    EXPECT_EQ(s.Position(), 0);
  }
  capture.Clear();
  EXPECT_THROW(s.ReadByte(), CryptographicException);
  EXPECT_EQ(capture.Lines(LogLevel::Error).size(), 1u);  // the cipher's line only
  // Unencrypted reads do not need the cipher.
  s.SetEncrypted(false);
  EXPECT_EQ(s.Read(out, 0, 16), 16);
  // A 16-character key of 48 bytes is refused the same way.
  VStream wide(b, "一二三四五六七八九十甲乙丙丁戊己");
  capture.Clear();
  // Sixteen characters of three UTF-8 bytes each make 48 bytes, enough for the constructor and too
  // many for the cipher.
  EXPECT_THROW(wide.Read(out, 0, 1), CryptographicException);
  EXPECT_EQ(capture.Lines(LogLevel::Error).size(), 2u);
}
