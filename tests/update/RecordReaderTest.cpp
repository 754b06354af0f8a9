// The block reader of version lists and disk indexes (update/internal/RecordReader.h) reads the
// records BinaryReader reads, and refuses exactly the bytes BinaryReader reports as damaged, so
// the callers that fall back to BinaryReader fail as they always did.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/VFile.h"
#include "vestra/update/internal/RecordReader.h"

using Tessel::VFile;

namespace {

using Bytes = std::vector<uint8_t>;

struct Read {
  int32_t count = 0;
  std::vector<std::pair<std::string, int64_t>> names;  // name, len
  std::vector<std::string> hashes;
  int64_t end = 0;
  bool operator==(const Read&) const = default;
};

// A record count, then `count` records, by one reader or the other; nullopt when it refuses.
std::optional<Read> ByBinaryReader(const Bytes& bytes) {
  try {
    platform::io::MemoryStream stream(bytes);
    platform::io::BinaryReader reader(stream);
    Read read;
    read.count = reader.ReadInt32();
    for (int32_t i = 0; i < read.count; ++i) {
      VFile file;
      file.Deserialize(reader);
      read.names.emplace_back(file.name, file.len);
      read.hashes.push_back(file.hash);
    }
    read.end = stream.Position();
    return read;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Read> ByRecordReader(const Bytes& bytes) {
  platform::io::MemoryStream stream(bytes);
  Tessel::detail::RecordReader reader(stream);
  Read read;
  if (!reader.Int32(read.count)) return std::nullopt;
  for (int32_t i = 0; i < read.count; ++i) {
    VFile file;
    if (!reader.Next(file)) return std::nullopt;
    read.names.emplace_back(file.name, file.len);
    read.hashes.push_back(file.hash);
  }
  read.end = reader.Position();
  return read;
}

Bytes List(const std::vector<VFile>& files, int32_t count = -1) {
  platform::io::MemoryStream stream;
  platform::io::BinaryWriter writer(stream);
  writer.Write(int32_t(count < 0 ? int32_t(files.size()) : count));
  for (const VFile& f : files) f.Serialize(writer);
  writer.Flush();
  return stream.Bytes();
}

VFile File(std::string name, int64_t len, std::string hash) {
  VFile f;
  f.name = std::move(name);
  f.len = len;
  f.hash = std::move(hash);
  return f;
}

TEST(RecordReader, ReadsWhatBinaryReaderReadsAndRefusesWhatItRefuses) {
  // Three records, the middle one with a name longer than a block of the reader (its length
  // prefix three bytes long), then bytes after the records that neither reads.
  Bytes whole = List({File("a.oriel3d", 10, "0a0b0c0d"), File(std::string(70000, 'n'), 1LL << 40, "ffffffff"),
                      File("ui/x.oriel3d", 0, "")});
  whole.insert(whole.end(), {1, 2, 3});
  auto expected = ByBinaryReader(whole);
  ASSERT_TRUE(expected);
  EXPECT_EQ(ByRecordReader(whole), expected);
  // Cut at every length: both refuse the same cuts, and read the same from the others.
  for (size_t cut = 0; cut < whole.size(); cut += cut < 200 || cut > whole.size() - 200 ? 1 : 997) {
    const Bytes part(whole.begin(), whole.begin() + long(cut));
    EXPECT_EQ(ByRecordReader(part), ByBinaryReader(part)) << "cut at " << cut;
  }

  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"a length prefix of six bytes", {1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"a length above 2^31 - 1", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"a length far beyond the bytes", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"a record count with nothing after it", {2, 0, 0, 0}},
      {"no record count", {7, 0}},
      {"no records", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ByRecordReader(c.bytes), ByBinaryReader(c.bytes)) << c.what;
}

TEST(RecordReader, ReadsThousandsOfRecordsAcrossItsBlocks) {
  std::vector<VFile> files;
  for (int i = 0; i < 20000; ++i) files.push_back(File("assets_cards_c" + std::to_string(i) + ".oriel3d", i, "1234abcd"));
  const Bytes bytes = List(files);
  auto read = ByRecordReader(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read, ByBinaryReader(bytes));
  EXPECT_EQ(read->end, int64_t(bytes.size()));
}

}  // namespace
