// Protocol buffers for scripts (managed/Protobuf*.cs) through the real runtime, under the JIT and
// the interpreter: script classes (fixtures/Protobuf.cs) round-trip byte for byte against the
// reference runtime (protoc's Python classes for fixtures/peer.proto on the system's
// python3-protobuf, driven by protobuf_peer.py), both sides refuse the same malformed inputs,
// and the serializer's own failures say what is wrong and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/managed/ManagedTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using vestra::test::TempDir;

struct Peer {
  // It starts as a failure, so a result that was never set can't pass a check for exit status 0.
  int status = -1;
  std::string output;
};

// Runs protobuf_peer.py with the system's Python (the one that has python3-protobuf).
Peer RunPeer(const std::string& command, const std::filesystem::path& directory = {}) {
  std::string line = "PYTHONPATH='" + std::string(VESTRA_PEER_MODULES) + "' '" + VESTRA_SYSTEM_PYTHON + "' '" +
                     VESTRA_PEER_SCRIPT + "' " + command;
  if (!directory.empty()) line += " '" + directory.string() + "'";
  // Errors written by the script land in output too, so a failing assertion can print them, and a
  // test that expects empty output also rejects warnings.
  line += " 2>&1";
  Peer peer;
  peer.output = vestra::test::Shell(line, &peer.status);
  return peer;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// "" when equal, else where the bytes first differ.
std::string FirstDifference(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return "";
  // When one string is a prefix of the other, i stops at the shorter length and the absent byte is
  // shown as 0x00: 08 01 against 08 01 10 gives offset 2 (0x00 vs 0x10).
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  char text[160];
  // The cast through uint8_t matters where char is signed: byte 0x96 would otherwise widen to
  // 0xffffff96.
  std::snprintf(text, sizeof text, "%zu bytes vs the peer's %zu, first difference at offset %zu (0x%02x vs 0x%02x)",
                ours.size(), theirs.size(), i, i < ours.size() ? unsigned(std::uint8_t(ours[i])) : 0u,
                i < theirs.size() ? unsigned(std::uint8_t(theirs[i])) : 0u);
  return text;
}

// SetUp loads the fixture domain anew for each test. The tests talk to it through Call, whose
// managed methods take objects and answer with a string, and Split takes apart the answers that
// describe a failure.
class ProtobufTest : public ::testing::Test {
 protected:
  void SetUp() override { domain = managed_test::LoadFixture("Protobuf"); }

  // The result is cast to a string without a check, so the managed method must return one. A null
  // result becomes "(no result)", which can't be mistaken for the empty string that the round-trip
  // methods return on success.
  std::string Call(const char* method, std::vector<MonoObject*> args = {}) {
    MonoObject* r = domain->Invoke("HotUpdateScripts.Peer.Peer", method, nullptr, args);
    return r ? platform::script::ToUtf8(reinterpret_cast<MonoString*>(r)) : std::string("(no result)");
  }
  MonoObject* Text(const std::string& s) { return reinterpret_cast<MonoObject*>(domain->NewString(s)); }

  // A failure as the fixture reports it: "Kind|offset|path|message".
  struct Failure {
    std::string kind, offset, path, message;
  };
  // Cuts at the first three bars only, so a message may hold bars itself.
  // "ProtoException|1|i32|text" gives kind ProtoException, offset 1, path i32 and message text.
  // With fewer than three bars, as in "accepted", the whole text becomes the message, and the
  // caller's check of kind fails with that text in view.
  static Failure Split(const std::string& text) {
    Failure f;
    std::string* parts[] = {&f.kind, &f.offset, &f.path};
    size_t start = 0;
    for (std::string* part : parts) {
      size_t bar = text.find('|', start);
      if (bar == std::string::npos) {
        f.message = text;
        return f;
      }
      *part = text.substr(start, bar - start);
      start = bar + 1;
    }
    f.message = text.substr(start);
    return f;
  }

  std::shared_ptr<platform::script::ScriptDomain> domain;
};

TEST_F(ProtobufTest, RoundTripsAgainstThePeerBothWays) {
  TempDir dir;
  Peer written = RunPeer("write", dir.path());
  ASSERT_EQ(written.status, 0) << written.output;

  std::set<std::string> ours;
  for (const std::string& name : Lines(Call("SameCases"))) ours.insert(name);
  std::set<std::string> theirs;
  int same = 0, decoded = 0;
  for (const std::string& line : Lines(dir.Read("cases.txt"))) {
    std::istringstream in(line);
    std::string kind, name, type;
    in >> kind >> name >> type;
    SCOPED_TRACE(kind + " case " + name + " (" + type + ")");
    if (kind == "same") {
      theirs.insert(name);
      // Encoded here, byte for byte as the peer; the peer's encoding decoded here, alternately
      // through Deserialize<T>(stream) and Deserialize(type, stream).
      EXPECT_EQ(Call("Encode", {Text(dir.path().string()), Text(name)}), "");
      EXPECT_EQ(FirstDifference(dir.Read(name + ".cs.bin"), dir.Read(name + ".py.bin")), "");
      // The flag follows the count of same cases, not the line number, so it alternates whatever
      // other kinds stand between them.
      MonoObject* generic = domain->Box(same % 2 == 0);
      EXPECT_EQ(Call("DecodeAndCompare", {Text(dir.path().string()), Text(name), generic}), "");
      ++same;
    } else {
      // Inputs only the peer writes (merged messages, flipped packing, unknown fields, groups,
      // long varints, partial map entries): decoded here and written again, as the peer does.
      EXPECT_EQ(Call("Reencode", {Text(dir.path().string()), Text(name), Text(type)}), "");
      EXPECT_EQ(FirstDifference(dir.Read(name + ".cs.bin"), dir.Read(name + ".expect.bin")), "");
      ++decoded;
    }
  }
  // The loop visits only names the peer listed. Comparing the sets also catches a case that exists
  // on this side alone.
  EXPECT_EQ(ours, theirs) << "both sides build the same cases";
  EXPECT_GT(same, 0);
  EXPECT_GT(decoded, 0);

  // The peer decodes what was encoded here.
  Peer checked = RunPeer("check", dir.path());
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
}

// `levels` nested Node messages (field 2), the innermost holding value 1.
std::string Nested(int levels) {
  // Hex text, two digits a byte: field 1 as a varint with value 1. Each level then wraps it from
  // the inside outwards, so Nested(1) is 12020801.
  std::string bytes = "0801";
  for (int i = 0; i < levels; ++i) {
    size_t n = bytes.size() / 2;
    std::string length;
    // Writes the length as a varint, low seven bits first, with 0x80 set while more follow.
    // Lengths start at 2 and grow by 2 a level, so the 64th level is the first to wrap 128 bytes
    // and writes 8001.
    for (; n >= 0x80; n >>= 7) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", unsigned((n & 0x7f) | 0x80));
      length += b;
    }
    char b[3];
    std::snprintf(b, sizeof b, "%02x", unsigned(n));
    length += b;
    // 0x12 is field 2 with wire type 2, a length-delimited value: 2 << 3 | 2.
    bytes = "12" + length + bytes;
  }
  return bytes;
}

// Each input is decoded here and its failure taken apart, then all inputs go to the peer in one
// file, so that both sides are held to the same list.
TEST_F(ProtobufTest, MalformedInputFailsWithTheOffsetAndTheFieldOnBothSides) {
  struct Case {
    const char* name;
    const char* type;
    std::string hex;
    // Counted from the start of the whole input, even for a nested message, and points at the tag,
    // length or value that is at fault.
    int offset;
    // Empty for a malformed tag, and a number such as #5 for a field the class doesn't have.
    const char* path;     // FieldPath
    const char* problem;  // in the message
    const char* field;    // in the message
  };
  // In element_of_repeated, 12 0a opens the message repeated, 8a 01 00 is an empty first element,
  // 8a 01 04 starts the second and 72 02 announces two text bytes, so c3 stands at offset 10 under
  // msgs[1]. The length bytes ff ff ff ff 07 make 2147483647 and 80 80 80 80 08 make 2147483648,
  // one on each side of the 2 GiB line, hence the two different messages.
  const std::vector<Case> cases = {
      {"truncated_varint", "Scalars", "08 96", 1, "i32", "ends inside a varint", "field 'i32' (1, int32)"},
      {"varint_of_11_bytes", "Scalars", "08 ff ff ff ff ff ff ff ff ff ff 01", 1, "i32", "more than 10 bytes", "'i32'"},
      {"truncated_fixed32", "Scalars", "3d 01 02", 1, "f32", "ends inside a 32-bit value", "'f32' (7, fixed32)"},
      {"truncated_fixed64", "Scalars", "41 01", 1, "f64", "ends inside a 64-bit value", "'f64' (8, fixed64)"},
      {"length_past_the_end", "Scalars", "72 05 61 62", 1, "text", "a length of 5 bytes runs past", "'text' (14, string)"},
      {"huge_length", "Scalars", "7a ff ff ff ff 07", 1, "raw", "a length of 2147483647 bytes runs past", "'raw' (15, bytes)"},
      {"length_of_2_gib", "Scalars", "7a 80 80 80 80 08", 1, "raw", "2 GiB or more", "'raw'"},
      {"invalid_utf8", "Scalars", "72 02 c3 28", 2, "text", "not valid UTF-8", "'text'"},
      {"field_number_0", "Scalars", "00 01", 0, "", "field number 0", "a field tag of HotUpdateScripts.Peer.Scalars"},
      {"wire_type_6", "Scalars", "0e 01", 0, "", "invalid wire type 6 for field 1", "a field tag"},
      {"wire_type_7", "Scalars", "0f", 0, "", "invalid wire type 7", "a field tag"},
      {"truncated_tag", "Scalars", "80", 0, "", "ends inside a field's tag", "a field tag"},
      {"tag_of_6_bytes", "Scalars", "80 80 80 80 80 01", 0, "", "malformed tag", "a field tag"},
      {"end_group_alone", "Scalars", "0c", 0, "i32", "end-group tag (field 1) outside any group", "'i32'"},
      {"group_without_end", "ScalarsDropped", "2b 08 01", 0, "#5", "no end-group tag", "field 5 (not a field of"},
      {"group_ends_wrong", "ScalarsDropped", "2b 08 01 34", 3, "#5", "ends with the end-group tag of field 6", "field 5"},
      {"nested_length_past_the_end", "Outer", "0a 05 08 01", 1, "scalars", "runs past", "'scalars' (1, message HotUpdateScripts.Peer.Scalars)"},
      {"nested_invalid_utf8", "Outer", "0a 04 72 02 c3 28", 4, "scalars.text", "not valid UTF-8", "'text' (14, string) of HotUpdateScripts.Peer.Scalars"},
      {"element_of_repeated", "Outer", "12 0a 8a 01 00 8a 01 04 72 02 c3 28", 10, "repeated.msgs[1].text", "not valid UTF-8", "'text'"},
      {"map_entry", "Outer", "1a 08 0a 00 0a 06 0a 04 61 62", 5, "maps.byName[entry 1]", "a length of 6 bytes runs past", "'byName' (1, map<string, int32>)"},
      {"packed_partial_fixed32", "Repeated", "3a 06 01 00 00 00 02 00", 6, "f32[1]", "ends inside a 32-bit value", "'f32' (7, repeated fixed32 (packed))"},
      {"packed_partial_varint", "Repeated", "0a 01 96", 2, "i32[0]", "ends inside a varint", "'i32'"},
      // Offset and path below.
      {"nested_101_deep", "Node", Nested(101), 0, "", "nested more than 100 levels deep", "'Child' (2, message HotUpdateScripts.Peer.Node)"},
  };

  TempDir dir;
  std::string malformed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failure f = Split(Call("TryDecode", {Text(c.type), Text(c.hex)}));
    ASSERT_EQ(f.kind, "ProtoException") << f.message;
    EXPECT_NE(f.message.find(c.problem), std::string::npos) << f.message;
    EXPECT_NE(f.message.find(c.field), std::string::npos) << f.message;
    if (std::string(c.name) == "nested_101_deep") {
      // The path is the 101 fields that lead there; the offset that of the innermost length
      // (the innermost message is 12 02 08 01).
      std::string path = "Child";
      for (int i = 1; i < 101; ++i) path += ".Child";
      EXPECT_EQ(f.path, path);
      // This input has no spaces, so half its size is the byte count. The last four bytes are 12
      // 02 08 01, which puts the length 02 at the byte count minus 3.
      EXPECT_EQ(f.offset, std::to_string(c.hex.size() / 2 - 3));
    } else {
      EXPECT_EQ(f.offset, std::to_string(c.offset)) << f.message;
      EXPECT_EQ(f.path, c.path) << f.message;
    }
    EXPECT_NE(f.message.find("at offset " + f.offset), std::string::npos) << f.message;
    // The spaces that make the table readable go, so each line written for the peer is exactly
    // three words: name, type and hex.
    std::string hex = c.hex;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    malformed += std::string(c.name) + " " + c.type + " " + hex + "\n";
  }
  // The peer refuses every one of them too.
  dir.Write("malformed.txt", malformed);
  Peer rejected = RunPeer("reject", dir.path());
  EXPECT_EQ(rejected.status, 0) << rejected.output;

  // The deepest nesting both accept: 100 levels below the top.
  EXPECT_EQ(Call("TryDecode", {Text("Node"), Text(Nested(100))}), "accepted");
}

// Building the model must fail for each class. Only the fixed prefix and a fragment are compared,
// so the rest of the wording can change freely.
TEST_F(ProtobufTest, ClassesThatCannotBeMessagesSayWhy) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"NoAttribute", "mark the class with [ProtoMessage]"},
      {"DuplicateNumbers", "members a and b both have field number 3"},
      {"NumberZero", "member a has field number 0; numbers run from 1 to 536870911"},
      {"NumberReserved", "19000 to 19999 are reserved"},
      {"ZigZagUnsigned", "member a has Format ZigZag, which is for int and long"},
      {"FixedFloat", "member a has Format Fixed, which is for int, long, uint and ulong"},
      {"OptionalInt", "use a nullable type"},
      {"FloatKeys", "map keys are int, long, uint, ulong, bool or string"},
      {"UnsupportedType", "member a is of type System.DateTime, which protocol buffers cannot hold"},
      {"NestedWithoutAttribute", "member a is of class HotUpdateScripts.Peer.NoAttribute, which has no [ProtoMessage]"},
      {"GetterOnly", "property A needs both a getter and a setter"},
      {"StaticField", "member a is static"},
      {"ListOfLists", "member a[] is of type System.Collections.Generic.List<System.Int32>, which protocol buffers cannot hold"},
      {"AbstractMessage", "an abstract class"},
      {"BadNested", "HotUpdateScripts.Peer.DuplicateNumbers cannot be used as a message: members a and b"},
  };
  for (auto [type, why] : cases) {
    SCOPED_TRACE(type);
    std::string error = Call("ModelError", {Text(type)});
    EXPECT_EQ(error.rfind("InvalidOperationException|protobuf: ", 0), 0u) << error;
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  // A class that failed leaves nothing half-built behind: its sound neighbour still works.
  EXPECT_EQ(Call("TryDecode", {Text("Scalars"), Text("08 01")}), "accepted");
}

TEST_F(ProtobufTest, ValuesThatCannotBeWrittenSayWhereTheyAre) {
  struct Case {
    const char* what;
    // Empty for the cycle alone, whose path is a long chain of Child and is checked by its
    // beginning.
    const char* path;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"lone_surrogate", "more[1].tree.Label", "unpaired surrogate"},
      {"null_element", "items[1]", "a repeated field cannot hold null (element 1)"},
      {"map_text", "byKey[bad]", "unpaired surrogate"},
      {"cycle", "", "nested more than 100 levels deep (does the object graph hold a cycle?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Failure f = Split(Call("WriteError", {Text(c.what)}));
    ASSERT_EQ(f.kind, "ProtoException") << f.message;
    // Writing has no input position, so the offset is -1 and the message must not contain "at
    // offset" either.
    EXPECT_EQ(f.offset, "-1");
    if (*c.path) EXPECT_EQ(f.path, c.path);
    else EXPECT_EQ(f.path.rfind("Child.Child.Child", 0), 0u) << f.path;
    EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
    EXPECT_EQ(f.message.find("at offset"), std::string::npos) << f.message;
  }
}

TEST_F(ProtobufTest, StreamsMergesAndArguments) {
  EXPECT_EQ(Call("Surface"), "");
}

// The serializer's models live in the managed API's statics, which every script domain has
// anew: a second domain builds its own from its own classes, with nothing to reset in between.
TEST_F(ProtobufTest, EachDomainHasItsOwnModels) {
  // The first domain has to round-trip before the second is loaded; otherwise the second would
  // have no earlier models to be independent of.
  EXPECT_EQ(Call("RoundTrip"), "HotUpdateScripts.Peer.Node 42");
  domain = managed_test::LoadFixture("Protobuf");
  EXPECT_EQ(Call("RoundTrip"), "HotUpdateScripts.Peer.Node 42");
}

}  // namespace
