/*
 * Checks that bytes put through the file and memory streams, and values put through the binary
 * writer and reader, come back unchanged. The file test writes random data in uneven pieces and
 * compares each later read with the same range in memory. The binary test writes into a memory
 * stream, inspects the raw bytes, then rewinds and reads the values in the order they were
 * written. Failures are part of the contract too: bad seeks, refused writes, unopenable paths and
 * reading past the end each have their expected exception.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/platform/io/MemoryStream.h"

using namespace platform::io;
using Bytes = std::vector<uint8_t>;

namespace {

// A directory for one test, removed with its contents when the object goes out of scope. The
// process id and the test name in its path keep parallel runs and different tests apart.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vestra-io-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() { std::filesystem::remove_all(dir); }
  // Binds tighter than +, so "file not found: " + scratch / "missing" joins the path first and
  // then the text.
  std::string operator/(const char* name) const { return (dir / name).string(); }
};

}  // namespace

// Small and large writes, then reads and seeks that land inside and outside the read buffer,
// against the same bytes in memory.
TEST(FileStream, BufferedReadsSeeksAndWrites) {
  Scratch scratch;
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(5);
  Bytes data(3 * FileStream::BufferSize + 123);
  for (auto& b : data) b = uint8_t(random());
  {
    FileStream out(scratch / "f", FileMode::Create);
    size_t done = 0;
    // These pieces add up to 2 x BufferSize + 4204 bytes, which leaves BufferSize - 4081 for the
    // last Write. A buffer smaller than 4081 bytes would make that count wrap around.
    for (size_t step : {size_t(1), size_t(7), size_t(4096), size_t(FileStream::BufferSize) * 2, size_t(100)}) {
      out.Write(data, int(done), int(step));
      done += step;
      EXPECT_EQ(out.Position(), int64_t(done));
    }
    out.Write(data, int(done), int(data.size() - done));
    EXPECT_EQ(out.Length(), int64_t(data.size()));
    out.Dispose();
  }
  FileStream in(scratch / "f", FileMode::Open);
  EXPECT_EQ(in.Length(), int64_t(data.size()));
  Bytes got(data.size());
  // The steps build on each other, because -1 continues from where the previous one stopped. The
  // pair at BufferSize - 1 straddles a multiple of the buffer size, and the last step asks for 10
  // bytes where 1 is left. The step at 100000 needs a file that reaches that far.
  struct Step {
    int64_t seek;  // -1: keep reading where we are
    int count;
  } steps[] = {{-1, 10}, {-1, 4096}, {5, 3}, {-1, FileStream::BufferSize * 2}, {100000, 1}, {-1, 50},
               {FileStream::BufferSize - 1, 2}, {0, int(data.size())}, {int64_t(data.size()) - 1, 10}};
  for (auto& s : steps) {
    if (s.seek >= 0) {
      EXPECT_EQ(in.Seek(s.seek, SeekOrigin::Begin), s.seek);
    }
    int64_t at = in.Position();
    int total = 0;
    // Read may return fewer bytes than asked, so it is repeated until the count is met or 0
    // signals the end.
    while (total < s.count) {
      int n = in.Read(got, total, s.count - total);
      if (n == 0) break;
      total += n;
    }
    int expect = int(std::min<int64_t>(s.count, int64_t(data.size()) - at));
    ASSERT_EQ(total, expect) << "at " << at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + total, data.begin() + at)) << "at " << at;
    EXPECT_EQ(in.Position(), at + total);
  }
  EXPECT_EQ(in.Seek(-3, SeekOrigin::End), int64_t(data.size()) - 3);
  EXPECT_EQ(in.ReadByte(), data[data.size() - 3]);
  EXPECT_THROW(in.Seek(-1, SeekOrigin::Begin), IOException);
  // FileMode::Open gives a stream for reading only.
  EXPECT_THROW(in.Write(data, 0, 1), NotSupportedException);
}

TEST(FileStream, OpenFailuresNameTheFile) {
  Scratch scratch;
  struct Case {
    std::string path;
    FileMode mode;
    std::string message;
  } cases[] = {
      {scratch / "missing", FileMode::Open, "file not found: " + scratch / "missing"},
      {scratch.dir.string(), FileMode::Open, "cannot open " + scratch.dir.string() + ": it is a directory"},
      {scratch / "no/such/dir", FileMode::Create, "cannot create " + scratch / "no/such/dir" + ": No such file or directory"},
  };
  for (auto& c : cases) {
    try {
      FileStream f(c.path, c.mode);
      ADD_FAILURE() << c.path << " opened";
    } catch (const IOException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(BinaryIO, ValuesAndLengthPrefixes) {
  MemoryStream stream;
  BinaryWriter writer(stream);
  writer.Write(int32_t(-2));
  writer.Write(int64_t(0x0102030405060708LL));
  std::vector<std::string> texts;
  // The lengths sit on both sides of the points where the prefix grows, as each of its bytes
  // carries seven bits: 127 fits in one byte and 128 needs two, 16383 takes two and 16384 three,
  // and 2097152 is the first to need four.
  for (size_t n : {0u, 1u, 127u, 128u, 16383u, 16384u, 2097152u}) texts.push_back(std::string(n, 'x'));
  texts.push_back("中文");
  for (auto& t : texts) writer.Write(std::string_view(t));

  const Bytes& b = stream.Bytes();
  // Both integers are stored lowest byte first, 4 + 8 = 12 bytes, so the first string prefix is at
  // index 12.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), (Bytes{0xfe, 0xff, 0xff, 0xff, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(b[12], 0);                                   // ""
  EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 14), Bytes{1});
  size_t at128 = 12 + 1 + 2 + 128;                       // after "", "x", 127 x's
  // 128 has zero in its low seven bits, so the first byte is just the continuation flag 0x80, and
  // the second holds the remaining 1.
  EXPECT_EQ(Bytes(b.begin() + long(at128), b.begin() + long(at128) + 2), (Bytes{0x80, 0x01}));

  stream.SetPosition(0);
  BinaryReader reader(stream);
  EXPECT_EQ(reader.ReadInt32(), -2);
  EXPECT_EQ(reader.ReadInt64(), 0x0102030405060708LL);
  for (auto& t : texts) EXPECT_EQ(reader.ReadString(), t);
  EXPECT_THROW(reader.ReadByte(), EndOfStreamException);
}

// The memory stream reads, seeks and reports the end the same way whether it owns its bytes or
// views someone else's; a view refuses to be written.
TEST(MemoryStream, OwningAndViewingReadAlikeAndAViewIsReadOnly) {
  // The viewing stream reads straight from this vector, which therefore has to outlive it.
  const Bytes bytes{1, 2, 3, 4, 5};
  MemoryStream owning(bytes);
  auto viewing = MemoryStream::Over(bytes);
  for (MemoryStream* s : {&owning, &viewing}) {
    Bytes buf(8);
    // The 2 is an offset into buf, not into the stream, so the first byte lands in buf[2].
    EXPECT_EQ(s->Read(buf, 2, 3), 3);
    EXPECT_EQ(buf[2], 1);
    EXPECT_EQ(buf[4], 3);
    EXPECT_EQ(s->Position(), 3);
    // Eight bytes are asked for but only two remain; a short count is no error, and the end shows
    // as 0 on the next call.
    EXPECT_EQ(s->Read(buf, 0, 8), 2);
    EXPECT_EQ(s->Read(buf, 0, 8), 0);
    EXPECT_EQ(s->Seek(-2, SeekOrigin::End), 3);
    EXPECT_EQ(s->Seek(1, SeekOrigin::Current), 4);
    EXPECT_EQ(s->Seek(0, SeekOrigin::Begin), 0);
    EXPECT_THROW(s->Seek(-1, SeekOrigin::Begin), IOException);
    EXPECT_THROW(s->Read(buf, -1, 1), ArgumentException);
  }
  EXPECT_TRUE(owning.CanWrite());
  EXPECT_FALSE(viewing.CanWrite());
  EXPECT_THROW(viewing.Write(bytes, 0, 1), NotSupportedException);
  EXPECT_THROW(viewing.SetLength(0), NotSupportedException);
}
