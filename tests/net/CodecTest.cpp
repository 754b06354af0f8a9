// Packet text format, event parsing and the text forms, without a connection.
#include <gtest/gtest.h>

#include <regex>

#include "vestra/net/Ack.h"
#include "vestra/net/BinaryAssembler.h"
#include "vestra/net/Callback.h"
#include "vestra/net/Decoder.h"
#include "vestra/net/Encoder.h"
#include "vestra/net/Packet.h"
#include "vestra/net/Parser.h"
#include "vestra/net/SocketIOEvent.h"
#include "vestra/net/SocketIOException.h"
#include "vestra/net/VSocketConfig.h"

using namespace Vestra::Net;
using platform::json::JsonObject;

namespace {
std::optional<JsonObject> J(const char* text) { return JsonObject::Parse(text); }
}  // namespace

TEST(VSocketConfig, Defaults) {
  VSocketConfig c = VSocketConfig::Default();
  EXPECT_FALSE(c.debug);
  EXPECT_FALSE(c.autoConnect);
  EXPECT_EQ(c.reconnectDelay, 5);
  EXPECT_EQ(c.ackExpirationTime, 30.0f);
  EXPECT_EQ(c.pingInterval, 25.0f);
  EXPECT_EQ(c.pingTimeout, 60.0f);
  EXPECT_EQ(c.eventOpenName, "open");
  EXPECT_EQ(c.eventConnectName, "connect");
  EXPECT_EQ(c.eventDisconnectName, "disconnect");
  EXPECT_EQ(c.eventErrorName, "error");
  EXPECT_EQ(c.eventCloseName, "close");
  EXPECT_EQ(c.protocol, 0);
  EXPECT_EQ(c.auth, "");
}

// An id or attachment count of -1 means none is set, and the text form prints it as it stands,
// like the empty json.
TEST(Packet, ConstructorsAndTextForm) {
  Packet none;
  EXPECT_EQ(none.ToString(),
            "[Packet: enginePacketType=UNKNOWN, socketPacketType=UNKNOWN, attachments=-1, nsp=/, id=-1, json=]");
  EXPECT_EQ(Packet(EnginePacketType::PING).ToString(),
            "[Packet: enginePacketType=PING, socketPacketType=UNKNOWN, attachments=-1, nsp=/, id=-1, json=]");
  Packet full(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/", 7, J(R"(["ping"])"));
  EXPECT_EQ(full.ToString(),
            "[Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, attachments=0, nsp=/, id=7, json=[\"ping\"]]");
  // No enumerator has the value 9, so the number itself is printed instead of a name.
  EXPECT_EQ(ToString(static_cast<EnginePacketType>(9)), "9");
}

// For 42/chat,3["m"], 4 is the engine type, 2 the socket type, then come the namespace closed by a
// comma, the id and the payload. The default namespace and an empty one are both left out. An id
// of 0 is written, giving 420, because only -1 stands for no id.
TEST(Encoder, Texts) {
  Encoder encoder;
  struct Case {
    Packet packet;
    const char* text;
  } cases[] = {
      {Packet(EnginePacketType::PING), "2"},
      {Packet(EnginePacketType::PONG), "3"},
      {Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/", -1, J(R"(["chat",{"a":1}])")),
       R"(42["chat",{"a":1}])"},
      {Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/", 7, J(R"(["ping"])")), R"(427["ping"])"},
      {Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, 0, "/", -1, J("")), "41"},
      {Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/chat", 3, J(R"(["m"])")), R"(42/chat,3["m"])"},
      {Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "", 0, std::nullopt), "420"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoder.Encode(c.packet), c.text) << c.packet.ToString();
}

// Every text the encoder writes decodes to the packet it was made from.
TEST(Encoder, WritesWhatTheDecoderReadsBack) {
  Encoder encoder;
  Decoder decoder;
  using E = EnginePacketType;
  using S = SocketPacketType;
  // The number -5 after id 4 can be read back because the text 424-5 has a minus sign where the
  // id's digits end. A plain 5 would give 4245, which reads as id 45.
  const Packet packets[] = {
      Packet(E::PING),
      Packet(E::NOOP),
      Packet(E::MESSAGE, S::EVENT, 0, "/", -1, J(R"(["chat",{"a":1}])")),
      Packet(E::MESSAGE, S::EVENT, 0, "/", 7, J(R"(["ping"])")),
      Packet(E::MESSAGE, S::ACK, 0, "/", 12, J("[]")),
      Packet(E::MESSAGE, S::EVENT, 0, "/chat", 3, J(R"(["m"])")),
      Packet(E::MESSAGE, S::EVENT, 0, "/chat", -1, std::nullopt),
      Packet(E::MESSAGE, S::EVENT, 0, "/", 0, std::nullopt),
      Packet(E::MESSAGE, S::DISCONNECT, 0, "/", -1, J("")),
      Packet(E::MESSAGE, S::EVENT, 0, "/", 4, J("-5")),
      Packet(E::MESSAGE, S::EVENT, 0, "/", -1, J("true")),
      Packet(E::MESSAGE, S::EVENT, 0, "/", -1, J(R"("text")")),
      Packet(E::MESSAGE, S::EVENT, 0, "/", 9, JsonObject::Baked(R"(["baked",{"x":[1,2]}])")),
  };
  for (const Packet& p : packets) {
    SCOPED_TRACE(p.ToString());
    const std::string text = encoder.Encode(p);
    Packet back = decoder.Decode(text);
    EXPECT_EQ(back.enginePacketType, p.enginePacketType) << text;
    if (p.enginePacketType != E::MESSAGE) continue;
    EXPECT_EQ(back.socketPacketType, p.socketPacketType) << text;
    EXPECT_EQ(back.nsp, p.nsp.empty() ? "/" : p.nsp) << text;
    EXPECT_EQ(back.id, p.id) << text;
    // A payload that prints as null counts as absent, because it comes back as no payload at all.
    const bool payload = p.json && p.json->Print() != "null";
    ASSERT_EQ(bool(back.json), payload) << text;
    if (payload) {
      // The expected payload is parsed and printed once more, so that baked text is compared in
      // the printer's spelling and not in its own.
      EXPECT_EQ(back.json->Print(), JsonObject::Parse(p.json->Print()).Print()) << text;
    }
  }
}

// A packet whose text the decoder would refuse or read as another packet is not encoded.
TEST(Encoder, RefusesWhatTheDecoderCannotReadBack) {
  Encoder encoder;
  using E = EnginePacketType;
  using S = SocketPacketType;
  // Engine type 10 would be read as type 1 followed by a 0, a comma inside /a,b would end the
  // namespace after /a, and the 0 after /chat, would be taken for an id. Refusing such packets
  // keeps the round trip exact for whatever is encoded.
  struct Case {
    const char* why;
    Packet packet;
  } cases[] = {
      {"attachment count", Packet(E::MESSAGE, S::BINARY_EVENT, 2, "/", -1, J(R"(["b"])"))},
      {"binary acknowledgement", Packet(E::MESSAGE, S::BINARY_ACK, 1, "/x", 4, std::nullopt)},
      {"number after an id: 4275 reads as id 75", Packet(E::MESSAGE, S::EVENT, 0, "/", 7, J("5"))},
      {"number without an id: 425 reads as id 5", Packet(E::MESSAGE, S::EVENT, 0, "/", -1, J("5.5"))},
      {"number after a namespace", Packet(E::MESSAGE, S::EVENT, 0, "/chat", -1, J("0"))},
      {"namespace without its slash", Packet(E::MESSAGE, S::EVENT, 0, "chat", -1, J(R"(["m"])"))},
      {"namespace with a comma", Packet(E::MESSAGE, S::EVENT, 0, "/a,b", -1, J(R"(["m"])"))},
      {"baked text that is not JSON", Packet(E::MESSAGE, S::EVENT, 0, "/", -1, JsonObject::Baked("[\"m\""))},
      {"baked number", Packet(E::MESSAGE, S::EVENT, 0, "/", 3, JsonObject::Baked("12"))},
      {"unknown engine type", Packet()},
      {"engine type of two digits", Packet(static_cast<E>(10))},
      {"unknown socket type", Packet(E::MESSAGE, S::UNKNOWN, 0, "/", -1, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      std::string text = encoder.Encode(c.packet);
      ADD_FAILURE() << "encoded as " << text;
    } catch (const SocketIOException& e) {
      // The outer message is the same for every cause and names the packet; the cause itself is
      // carried as the inner exception.
      EXPECT_EQ(std::string(e.what()), "Packet encoding failed: " + c.packet.ToString());
      EXPECT_TRUE(e.InnerException());
    }
  }
}

// Digits directly after the socket type or the namespace's comma are the id, and what follows is
// the payload: 4312[] is an ACK with id 12 and an empty array, while 427 is an event with id 7 and
// no payload.
TEST(Decoder, Frames) {
  Decoder decoder;
  struct Case {
    const char* text;
    EnginePacketType engine;
    SocketPacketType socket;
    const char* nsp;
    int32_t id;
    // Compared with what Print writes, which need not follow the frame: the open frame has sid
    // first, yet pingInterval is printed first.
    const char* json;  // nullptr: none
  } cases[] = {
      {R"(0{"sid":"abc","pingInterval":25000})", EnginePacketType::OPEN, SocketPacketType::UNKNOWN, "/", -1,
       R"({"pingInterval":25000,"sid":"abc"})"},
      {"2", EnginePacketType::PING, SocketPacketType::UNKNOWN, "/", -1, nullptr},
      {"3", EnginePacketType::PONG, SocketPacketType::UNKNOWN, "/", -1, nullptr},
      {"40", EnginePacketType::MESSAGE, SocketPacketType::CONNECT, "/", -1, nullptr},
      {"41", EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, "/", -1, nullptr},
      {R"(42["news",{"a":1}])", EnginePacketType::MESSAGE, SocketPacketType::EVENT, "/", -1, R"(["news",{"a":1}])"},
      {R"(431["ok"])", EnginePacketType::MESSAGE, SocketPacketType::ACK, "/", 1, R"(["ok"])"},
      {R"(4312[])", EnginePacketType::MESSAGE, SocketPacketType::ACK, "/", 12, "[]"},
      {R"(42/chat,7["m"])", EnginePacketType::MESSAGE, SocketPacketType::EVENT, "/chat", 7, R"(["m"])"},
      {R"(42/chat,["m"])", EnginePacketType::MESSAGE, SocketPacketType::EVENT, "/chat", -1, R"(["m"])"},
      {"427", EnginePacketType::MESSAGE, SocketPacketType::EVENT, "/", 7, nullptr},
      {"6", EnginePacketType::NOOP, SocketPacketType::UNKNOWN, "/", -1, nullptr},
      // Protocol-4 namespace connect: an object after the type, which this client ignores.
      {R"(40{"sid":"x"})", EnginePacketType::MESSAGE, SocketPacketType::CONNECT, "/", -1, R"({"sid":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Packet p = decoder.Decode(c.text);
    EXPECT_EQ(p.enginePacketType, c.engine);
    EXPECT_EQ(p.socketPacketType, c.socket);
    EXPECT_EQ(p.nsp, c.nsp);
    EXPECT_EQ(p.id, c.id);
    if (c.json) {
      ASSERT_TRUE(p.json);
      EXPECT_EQ(p.json->Print(), c.json);
    } else {
      EXPECT_FALSE(p.json);
    }
  }
}

TEST(Decoder, FailuresNameTheFrame) {
  Decoder decoder;
  // The frames go wrong at different places: 4 lacks the socket type, 42/chat lacks the comma that
  // closes a namespace, 2probe has text after a ping, and the id 99999999999 doesn't fit the
  // packet's 32-bit id, whose largest value is 2147483647.
  for (const char* text : {"", "x", "4", "4x", R"(42["a",)", "42/chat", R"(4299999999999["a"])", "2probe"}) {
    SCOPED_TRACE(text);
    try {
      decoder.Decode(text);
      ADD_FAILURE() << "decoded";
    } catch (const SocketIOException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Packet decoding failed: ") + text);
      EXPECT_TRUE(e.InnerException());
    }
  }
}

// An event is an array of one or two elements: the name, which must be a string, and optional
// data, which may be an object or a string. A single element leaves data unset.
TEST(Parser, EventsAndTheirFailures) {
  Parser parser;
  SocketIOEvent named = parser.Parse(*J(R"(["m"])"));
  EXPECT_EQ(named.name, "m");
  EXPECT_FALSE(named.data);
  SocketIOEvent news = parser.Parse(*J(R"(["news",{"a":1}])"));
  EXPECT_EQ(news.ToString(), R"([SocketIOEvent: name=news, data={"a":1}])");
  EXPECT_EQ(parser.Parse(*J(R"(["say","hi"])")).data->str(), "hi");

  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"[]", "Invalid number of parameters received: 0"},
      {R"(["a",{},{}])", "Invalid number of parameters received: 3"},
      {"[1]", "Invalid parameter type. NUMBER received while expecting STRING"},
      {"[null]", "Invalid parameter type. NULL received while expecting STRING"},
      {R"(["news",[1]])", "Invalid argument type. ARRAY received"},
      {R"(["news",5])", "Invalid argument type. NUMBER received"},
      {R"(["news",true])", "Invalid argument type. BOOL received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      parser.Parse(*J(c.json));
      ADD_FAILURE() << "parsed";
    } catch (const SocketIOException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Ack, InvokeAndTextForm) {
  std::string got;
  Ack ack(3, std::chrono::system_clock::now(), [&](const JsonObject& reply) { got = reply.Print(); });
  ack.Invoke(*J(R"(["ok"])"));
  EXPECT_EQ(got, R"(["ok"])");
  // The time is whatever the clock showed, so only its shape is checked. regex_match has to cover
  // the whole text, which also rules out anything before or after the brackets.
  EXPECT_TRUE(std::regex_match(ack.ToString(), std::regex(R"(\[Ack: packetId=3, time=\d\d/\d\d/\d{4} \d\d:\d\d:\d\d, action=Action<JsonObject>\])")))
      << ack.ToString();
  EXPECT_LT(ack.AgeSeconds(), 1.0);
}

namespace {
// Global because Counter is a plain function, which can't capture a local the way a lambda does.
int calls = 0;
void Counter(const SocketIOEvent&) { ++calls; }
}  // namespace

// Equality follows where a callback came from: a copy equals its source, two lambdas built
// separately differ although their bodies are alike, and two wrappers of the same function pointer
// are equal. Removing a handler needs this, since the caller hands in the callback it registered.
TEST(Callback, IdentityForOnAndOff) {
  using EventCallback = Callback<const SocketIOEvent&>;
  EventCallback a = [](const SocketIOEvent&) {};
  EventCallback copy = a;
  EventCallback b = [](const SocketIOEvent&) {};
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(EventCallback(&Counter) == EventCallback(&Counter));
  EventCallback counter(&Counter);
  counter(SocketIOEvent("x"));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(EventCallback());
}

// Binary packets: the attachment count and "-" after the type; placeholders in the JSON stand
// for the attachments, which travel as binary frames of their own.
TEST(BinaryPackets, EncodedDecodedAndRefused) {
  Encoder encoder;
  Decoder decoder;
  using E = EnginePacketType;
  using S = SocketPacketType;
  const char* ph0 = R"({"_placeholder":true,"num":0})";
  const char* ph1 = R"({"_placeholder":true,"num":1})";
  // In 462-/x,4[...] the count 2 and its dash come before the namespace and the id, and the dash
  // is what separates the count from the id in 450-12["none"]. Placeholders need not stand in
  // order or at the top level: the first of these texts lists num 1 before num 0, and another has
  // one inside a nested array.
  struct Case {
    Packet packet;
    const char* text;
  } written[] = {
      {Packet(E::MESSAGE, S::BINARY_EVENT, 1, "/", -1, J((std::string(R"(["b",)") + ph0 + "]").c_str())),
       R"(451-["b",{"_placeholder":true,"num":0}])"},
      {Packet(E::MESSAGE, S::BINARY_ACK, 2, "/x", 4, J((std::string("[") + ph1 + "," + ph0 + "]").c_str())),
       R"(462-/x,4[{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])"},
      {Packet(E::MESSAGE, S::BINARY_EVENT, 0, "/", 12, J(R"(["none"])")), R"(450-12["none"])"},
      {Packet(E::MESSAGE, S::BINARY_EVENT, 1, "/", -1, J((std::string(R"(["b",{"deep":[)") + ph0 + "]}]").c_str())),
       R"(451-["b",{"deep":[{"_placeholder":true,"num":0}]}])"},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encoder.Encode(c.packet), c.text);
    Packet back = decoder.Decode(c.text);
    EXPECT_EQ(back.socketPacketType, c.packet.socketPacketType);
    EXPECT_EQ(back.attachments, c.packet.attachments);
    EXPECT_EQ(back.nsp, c.packet.nsp);
    EXPECT_EQ(back.id, c.packet.id);
    EXPECT_EQ(back.json->Print(), c.packet.json->Print());
  }
  // Frames whose count and placeholders disagree, or without a count, are decoding failures.
  for (const char* text : {"45", "45-[\"b\"]", "45x-[\"b\"]", "451-[\"b\"]", "452-[{\"_placeholder\":true,\"num\":0}]",
                           "450-[{\"_placeholder\":true,\"num\":0}]", "451-[{\"_placeholder\":true,\"num\":0.5}]",
                           "451-[{\"_placeholder\":true,\"num\":-1}]", "4699999999999-[]", "46-1-[]"}) {
    SCOPED_TRACE(text);
    // Each placeholder needs a whole num from 0 to the count minus 1, and their number must match
    // the count: 451-["b"] announces one and has none, 452- has one of two, 450- has one too many.
    // 46-1-[] has no digits before its first dash, and the count 99999999999 is far beyond 32
    // bits.
    try {
      decoder.Decode(text);
      ADD_FAILURE() << "decoded";
    } catch (const SocketIOException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Packet decoding failed: ") + text);
    }
  }
  // The encoder refuses the same disagreements.
  for (const Packet& p : {Packet(E::MESSAGE, S::BINARY_EVENT, 1, "/", -1, J(R"(["b",{"_placeholder":true,"num":3}])")),
                          Packet(E::MESSAGE, S::BINARY_EVENT, -1, "/", -1, J(R"(["b"])"))}) {
    // One attachment allows only num 0, so num 3 is refused. A count of -1 means none was set and
    // can't be written for a binary packet.
    EXPECT_THROW(encoder.Encode(p), SocketIOException) << p.ToString();
  }
}

// Text and Binary both hand back the finished packet, or nothing while attachments are still due.
// The waiting packet is kept in the assembler between calls, so frames must be passed in the order
// they arrived.
TEST(BinaryAssembler, JoinsAttachmentsAndRefusesMismatches) {
  Decoder decoder;
  // A packet without attachments passes at once; one with two waits for two binary frames.
  BinaryAssembler assembler;
  EXPECT_TRUE(assembler.Text(decoder.Decode(R"(42["a"])")));
  EXPECT_FALSE(assembler.Text(
      decoder.Decode(R"(452-["b",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])")));
  EXPECT_TRUE(assembler.Waiting());
  EXPECT_FALSE(assembler.Binary("one"));
  // The length is given because the data starts with a zero byte; built from the literal alone the
  // string would be empty.
  auto whole = assembler.Binary(std::string("\0two", 4));
  ASSERT_TRUE(whole);
  // Buffers keep the order of arrival, which is what a placeholder's num counts by.
  EXPECT_EQ(whole->buffers, (std::vector<std::string>{"one", std::string("\0two", 4)}));
  EXPECT_FALSE(assembler.Waiting());

  // The byte limit is on the sum of a packet's attachments: a first frame of exactly kMaxBytes is
  // accepted, and one more byte exceeds it. In the first case the text 2, a ping, arrives after
  // one of two attachments and is refused because the packet is still incomplete.
  struct Case {
    const char* why;
    std::vector<std::pair<char, std::string>> frames;  // 'T' text, 'B' binary; the last one fails
    std::string error;
  } cases[] = {
      {"fewer than announced", {{'T', R"(452-[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"}, {'B', "x"}, {'T', "2"}},
       "Binary packet incomplete: the server announced 2 attachments and sent 1"},
      {"none announced", {{'B', "abc"}}, "Binary frame of 3 bytes that no packet announced"},
      {"more than announced", {{'T', R"(451-[{"_placeholder":true,"num":0}])"}, {'B', "x"}, {'B', "y"}},
       "Binary frame of 1 bytes that no packet announced"},
      {"too many bytes",
       {{'T', R"(452-[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"},
        {'B', std::string(BinaryAssembler::kMaxBytes, 'a')},
        {'B', "b"}},
       "Binary packet attachments exceed 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BinaryAssembler a;
    // The frames before the last must be accepted; an exception here is outside the try and fails
    // the test. The results are dropped on purpose.
    for (size_t i = 0; i + 1 < c.frames.size(); ++i) {
      const auto& [kind, data] = c.frames[i];
      if (kind == 'T') (void)a.Text(decoder.Decode(data));
      else (void)a.Binary(data);
    }
    const auto& [kind, data] = c.frames.back();
    try {
      if (kind == 'T') (void)a.Text(decoder.Decode(data));
      else (void)a.Binary(data);
      ADD_FAILURE() << "accepted";
    } catch (const SocketIOException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_FALSE(a.Waiting());  // the waiting packet is forgotten
  }
}

// The num of the placeholder in data is an index into buffers. With num 1 there must be at least
// two buffers, otherwise bytes() returns null, as it also does for data that is not a placeholder.
TEST(SocketIOEvent, BytesOfAPlaceholder) {
  SocketIOEvent ev("b", J(R"({"_placeholder":true,"num":1})"));
  EXPECT_EQ(ev.bytes(), nullptr);  // no such buffer
  ev.buffers = {"zero", "one"};
  ASSERT_NE(ev.bytes(), nullptr);
  EXPECT_EQ(*ev.bytes(), "one");
  EXPECT_EQ(SocketIOEvent("s", J(R"("text")")).bytes(), nullptr);
  EXPECT_EQ(ev.ToString(), R"([SocketIOEvent: name=b, data={"_placeholder":true,"num":1}])");
}
