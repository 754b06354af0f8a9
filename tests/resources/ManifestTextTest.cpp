#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/resources/Manifest.h"

namespace {

using Tessel::Manifest;

// What reading the text gives: the manifest, or the message it was refused with.
struct Outcome {
  Manifest manifest;
  std::string error;
};

Outcome FromText(const std::string& text) {
  try {
    return {Manifest::FromJson(std::string_view(text)), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

// The same text read through a JSON document, the way every manifest was read before.
Outcome ThroughDocument(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || text.find('\0') != std::string::npos) return {{}, "manifest: not a JSON document"};
  try {
    return {Manifest::FromJson(parsed), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

// Manifests are read from their text without a document when they have the plain shape; every
// text, plain or not, reads exactly as through the document (the same manifest, or the same
// refusal).
TEST(ManifestText, EveryTextReadsAsThroughTheDocument) {
  const std::string plain =
      R"({"activeVariants":["ui.hd"],"assets":[{"bundle":1,"dir":0,"name":"a.txt"},{"bundle":0,"dir":0,"name":"b.png"}],)"
      R"("bundles":[{"deps":[1],"hash":"ab12","id":0,"len":12,"name":"b0"},{"deps":[],"hash":"cd","id":1,"len":3,"name":"b1"}],)"
      R"("dirs":["Assets/x"]})";
  const std::vector<std::string> texts = {
      plain,
      "{}",
      R"({"dirs":[],"assets":[],"bundles":[],"activeVariants":[]})",
      R"({"bundles":[{"name":"n","len":7,"id":2,"hash":"h","deps":[3,4]}]})",             // another key order
      R"({"assets":[{}],"bundles":[{}]})",                                                // fields missing
      R"({"assets":[{"bundle":1,"dir":2,"name":"x","extra":[1,{"a":null}]}]})",           // a field it skips
      R"({"extra":{"assets":5},"dirs":["d"]})",                                           // a top field it skips
      R"({"assets":[{"bundle":null,"dir":1,"name":null}],"dirs":null})",                  // nulls read as absent
      R"({"assets":[{"bundle":1,"bundle":2,"name":"x"}]})",                               // a key twice: the last
      R"({"dirs":["a"],"dirs":["b"]})",
      R"({"bundles":[{"len":18446744073709551615,"id":-1,"deps":[4294967297]}]})",        // numbers cast
      R"({"assets":[{"name":5}]})",                                                       // wrong types
      R"({"bundles":[{"len":1.5}]})",
      R"({"bundles":[{"deps":[1.0]}]})",
      R"({"bundles":[{"deps":["1"]}]})",
      R"({"activeVariants":[["nested"]]})",
      R"({"activeVariants":"ui.hd"})",
      R"({"assets":[5]})",
      R"({"assets":[{"bundle":true}]})",
      "[]",                                                                               // not an object
      "5",
      "{",                                                                                // not JSON
      "{} trailing",
      "",
      std::string(R"({"dirs":["a"]})") + '\0' + R"({"dirs":["b"]})",                       // a NUL byte
      R"({"dirs":["\u00e9\ud83d\ude00 escaped \" \\"]})",                                 // escapes
      " \n{ \"assets\" :\t[ { \"bundle\" : -3 , \"dir\":-0,\"name\" : \"x\" } ] ,\r\n\"dirs\":[ ] } \n",  // spaces
      R"({"bundles":[{"len":1234567890123456789,"id":123456789012345678}]})",              // 19 and 18 digits
      R"({"bundles":[{"len":-9223372036854775808}]})",
      R"({"bundles":[{"len":01}]})",                                                      // a leading zero
      R"({"bundles":[{"len":1e3}]})",
      R"({"bundles":[{"len":-}]})",
      "{\"dirs\":[\"Assets/\xe5\x8d\xa1\xe7\x89\x8c\"]}",                                        // UTF-8
      "{\"dirs\":[\"bad \xff\xfe\"]}",                                                           // not UTF-8
      "{\"dirs\":[\"tab\tinside\"]}",                                                            // a control byte
      R"({"assets":[{"bundle":1,}]})",                                                    // a trailing comma
      R"({"assets":[{"bundle":1}],})",
      R"({"dirs":["a"] "assets":[]})",
  };
  for (const std::string& text : texts) {
    const Outcome direct = FromText(text), document = ThroughDocument(text);
    EXPECT_EQ(direct.error, document.error) << text;
    EXPECT_TRUE(direct.manifest == document.manifest) << text;
  }
  // The plain one holds what it says.
  const Manifest m = Manifest::FromJson(std::string_view(plain));
  ASSERT_EQ(m.bundles.size(), 2u);
  EXPECT_EQ(m.bundles[0].deps, std::vector<int32_t>{1});
  EXPECT_EQ(m.bundles[0].len, 12);
  EXPECT_EQ(m.assets[1].name, "b.png");
  EXPECT_EQ(m.activeVariants, std::vector<std::string>{"ui.hd"});
}

}  // namespace
