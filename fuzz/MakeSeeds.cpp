// Writes the seed corpus of every fuzz target, made by the project's own writers: the bundle
// writer, the version list and disk builder, the manifest's ToJson, the scene documents' ToJson,
// the Socket.IO encoder and the crypto helper; the localization table (which has no writer) from
// the sample game's table and small hand-made ones. Run by the build (fuzz/CMakeLists.txt):
//
//   fuzz_make_seeds OUT_DIR SOURCE_DIR        writes OUT_DIR/<target>/<seed>
//
// Seeds are small on purpose (a few KB at most): libFuzzer's largest input is the largest seed's
// size or 4096 bytes, and small inputs run fast.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/SignatureInput.h"
#include "fuzz/VStreamInput.h"
#include "vestra/binding/ClassBind.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/net/Encoder.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/json/JsonObject.h"
#include "vestra/resources/Manifest.h"
#include "tests/platform/assets/AssetFixtures.h"
#include "vestra/updater/UpdateTypes.h"
#include "vestra/update/Patch.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/ReleaseInfo.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using platform::assets::BundleWriter;
using platform::json::JsonObject;

// Set once in main, before the first seed function runs. Seed, BundleSeeds and VersionSeeds build
// their paths on it.
fs::path out_dir;

// Creates the target's folder on demand and truncates an existing seed, so a second run replaces
// seeds of the same name. Files left under other names stay where they are.
void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(out_dir / target);
  std::ofstream out(out_dir / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open also ends up here: it sets the stream's fail state, the write then does nothing,
  // and the test sees it.
  if (!out) throw std::runtime_error("cannot write the seed " + (out_dir / target / name).string());
}

// Copies the bytes of the view without a terminator, so the seed has exactly the length of the
// text.
void Seed(const std::string& target, const std::string& name, std::string_view text) {
  Seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Binary mode keeps line ends as they are on disk, so a seed copied through here is byte for byte
// its source file.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Shared by two corpora: BundleSeeds stores its JSON as the data asset "Manifest.asset", and
// ManifestSeeds writes the same JSON bare. The initializers are positional, so they depend on the
// order in which the manifest's members are declared.
Tessel::Manifest SmallManifest() {
  Tessel::Manifest m;
  m.activeVariants = {"ui.hd"};
  m.dirs = {"Assets/HotUpdateResources/Prefab", "Assets/HotUpdateResources/UI"};
  m.bundles = {{{}, "1a2b3c4d", 0, 120, "base.oriel3d"},
               {{0}, "00ff00ff", 1, 300, "ui.oriel3d"},
               {{0, 1}, "deadbeef", 2, 300, "ui.hd"}};
  m.assets = {{0, 0, "Title.png"}, {1, 1, "MessageBox.prefab"}, {2, 1, "Icon.png"}};
  return m;
}

// The closing loop reads the "bundle" folder back from disk, so a new bundle seed must be written
// before it to reach "bundle_fixed" as well. The loop copies whatever lies in that folder,
// including seeds from an earlier run.
void BundleSeeds(const fs::path& source) {
  const std::string prefab = ReadText(source / "vestra/tools/builtin/MessageBox.prefab");
  const std::string scene = ReadText(source / "vestra/tools/builtin/Launch.scene");
  const std::string manifest = SmallManifest().ToJson();

  BundleWriter plain(BundleWriter::Options{false, 1});
  plain.AddText("Assets/Config/hello.txt", "hello");
  plain.AddBytes("Assets/Data/raw.bytes", assets_test::RandomBytes(48));
  plain.AddTexture("Assets/UI/Icon.png", assets_test::PngHeader(16, 8));
  plain.AddAudio("Assets/Audio/beep.wav", assets_test::Wav(1, 8000, 16, 16));
  Seed("bundle", "kinds.bundle", plain.ToBytes());

  BundleWriter documents;  // compressed where it pays: the documents
  documents.AddPrefab("Assets/UI/MessageBox.prefab", prefab);
  documents.AddData("Manifest.asset", std::string(Tessel::Manifest::TypeName), manifest);
  // A run of 600 equal characters gives compression something to gain, and the different ending
  // shows whether the tail of the 603 bytes survives.
  documents.AddText("Assets/Config/long.txt", std::string(600, 'a') + "end");
  Seed("bundle", "documents.bundle", documents.ToBytes());

  BundleWriter scenes(BundleWriter::Options{false, 1});
  scenes.AddScene("Assets/Scenes/Launch.scene", scene);
  Seed("bundle", "scene.bundle", scenes.ToBytes());

  // Nothing is added before ToBytes, which gives the smallest input the writer can make.
  BundleWriter empty;
  Seed("bundle", "empty.bundle", empty.ToBytes());

  // The checksum-fixing target starts from the same bundles.
  for (const auto& entry : fs::directory_iterator(out_dir / "bundle"))
    Seed("bundle_fixed", entry.path().filename().string(), ReadBytes(entry.path()));
}

// A version list and its signature by the harness's key (fuzz/SignatureInput.h).
// With `nextKey`: signed by the harness's second key, carrying the first key's endorsement of it
// and a revoked key id (format 2).
void SignatureSeed(const fs::path& dir, const std::string& name, const std::vector<std::string>& files,
                   bool nextKey = false) {
  // Expects `dir` to hold a finished "ver" and all of `files`, so BuildVersions has to run first.
  // Length, digest and version are all taken from the same bytes of "ver", which keeps the list
  // and its signature consistent.
  Tessel::VersionSignature sig;
  vestra::fuzz::SignatureInput in;
  in.list = ReadBytes(dir / "ver");
  auto read = Tessel::ReadVersionList(in.list);
  if (!read.ok()) throw std::runtime_error(read.error());
  sig.keyId = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey()).Id();
  // Taken from the list as read back and not passed in, so it follows whatever number
  // BuildVersions was given.
  sig.version = read.value().first;
  sig.listLength = int64_t(in.list.size());
  sig.listDigest = Tessel::Sha256::Of(in.list);
  // The digests carry no names here; they stand in the order of `files`, so the caller's order
  // becomes part of what is signed.
  for (const std::string& f : files) sig.files.push_back(Tessel::Sha256::Of(ReadBytes(dir / f)));
  if (nextKey) {
    Tessel::KeyEndorsement e;
    // Must be read before keyId is replaced below: at this point it is still the id of the first
    // key, which makes the endorsement.
    e.signer = sig.keyId;
    e.next = vestra::fuzz::FuzzPublicKey(1);
    e.signature = vestra::fuzz::FuzzSign(e.SignedMessage());
    sig.endorsements.push_back(e);
    sig.revoked.push_back(Tessel::Sha256::Of(std::string_view("a key that leaked")));
    // From here the signature names the second key, the one the endorsement introduces, so the
    // final signing has to use key 1 too.
    sig.keyId = Tessel::SigningPublicKey::FromRaw(e.next).Id();
  }
  // Signing comes after every other field is set, because the message is built from the object as
  // it stands. Key index 1 matches FuzzPublicKey(1) above; a different index would not fit keyId.
  sig.signature = vestra::fuzz::FuzzSign(sig.SignedMessage(), nextKey ? 1 : 0);
  in.signature = sig.Serialize();
  Seed("signature", name, in.Bytes());
}

// Builds real version folders on disk, since BuildVersions works on a directory and leaves "ver"
// and "res" there to be read back. The first build has two bundles and version 7, the second no
// bundles and version 1.
void VersionSeeds() {
  fs::path work = out_dir / ".versions";
  // Clears what a run that stopped halfway may have left, so old files cannot mix with the new
  // build.
  fs::remove_all(work);
  // Creates the work folder along with "UI", as create_directories makes missing parents.
  fs::create_directories(work / "UI");
  BundleWriter a(BundleWriter::Options{false, 1});
  a.AddText("Assets/a.txt", "first");
  a.WriteTo((work / "a.bundle").string());
  BundleWriter b(BundleWriter::Options{false, 1});
  b.AddText("Assets/b.txt", "second bundle");
  b.WriteTo((work / "UI/b.bundle").string());
  Tessel::Versions::BuildVersions(work.string(), {"a.bundle", "UI/b.bundle"}, 7);
  Seed("versions", "two-bundles.ver", ReadBytes(work / "ver"));
  Seed("vdisk", "two-bundles.res", ReadBytes(work / "res"));
  SignatureSeed(work, "two-bundles", {"res", "a.bundle", "UI/b.bundle"});
  SignatureSeed(work, "two-bundles-next-key", {"res", "a.bundle", "UI/b.bundle"}, true);

  // Builds into the same folder, so "ver" and "res" now describe the empty version. Every seed of
  // the two-bundle version must be written before this call.
  Tessel::Versions::BuildVersions(work.string(), {}, 1);
  Seed("versions", "empty.ver", ReadBytes(work / "ver"));
  Seed("vdisk", "empty.res", ReadBytes(work / "res"));
  SignatureSeed(work, "empty", {"res"});
  // Removes the work folder so that it does not remain beside the target folders in the corpus.
  fs::remove_all(work);
}

void DocumentSeeds(const fs::path& source) {
  using platform::assets::SceneDocument;
  // The reset and the type registration come before Parse. BindingSeeds repeats both and does not
  // depend on this function having run.
  platform::engine::Engine::Reset();
  Tessel::RegisterUpdateTypes();
  // Pairs a file with its kind because Parse and ToJson must be given the same one.
  struct Document {
    const char* file;
    SceneDocument::Kind kind;
  };
  for (const Document& d : {Document{"vestra/tools/builtin/Launch.scene", SceneDocument::Kind::Scene},
                            Document{"vestra/tools/builtin/MessageBox.prefab", SceneDocument::Kind::Prefab}}) {
    const std::string text = ReadText(source / d.file);
    std::string name = fs::path(d.file).filename().string();
    // Each document gives two seeds: the file as it was typed, and below it the same objects as
    // ToJson writes them, for example "Launch.scene" and "Launch.scene.written".
    Seed("scene", name, text);
    auto doc = SceneDocument::Parse(text, d.kind, name);
    if (!doc.ok()) throw std::runtime_error("the built-in " + name + " does not parse: " + doc.error());
    Seed("scene", name + ".written", SceneDocument::ToJson(doc.value()->roots(), d.kind).dump());
  }
  // Object B leaves out position and rotation, while A gives them, so both the stated and the
  // omitted form are covered.
  Seed("scene", "small.scene",
       R"({"version": 1, "objects": [{"id": 1, "name": "A", "position": [0, 1, 0], "rotation": [0, 0, 0, 1],)"
       R"( "children": [{"id": 2, "name": "B", "active": false}]}]})");
}

// The sample game's scene, its declarations as ToJson writes them, and small hand-made ones:
// defaults, empty elements, absent texts, references, a component path, no namespace.
void BindingSeeds(const fs::path& source) {
  using platform::assets::SceneDocument;
  platform::engine::Engine::Reset();
  Tessel::RegisterUpdateTypes();
  // The scenes below name the component type Vestra.Core.ClassBind, which the registration of the
  // update types alone is not relied on to provide.
  Vestra::Core::ClassBind::RegisterType();
  const std::string game = ReadText(source / "samples/higher-lower/Game/Assets/HotUpdateResources/Scene/Game.scene");
  Seed("scene_binding", "Game.scene", game);
  auto doc = SceneDocument::Parse(game, SceneDocument::Kind::Scene, "Game.scene");
  if (!doc.ok()) throw std::runtime_error("the sample game's scene does not parse: " + doc.error());
  Seed("scene_binding", "Game.scene.written", SceneDocument::ToJson(doc.value()->roots(), SceneDocument::Kind::Scene).dump());
  // The field "hinge" refers to object 7, which appears later in the text as a child, so the
  // reference points forward. The hand-made scenes from here on are written as text and not
  // parsed, so a scene the reader refuses does not stop the program.
  Seed("scene_binding", "defaults.scene",
       R"({"version": 1, "objects": [{"name": "Plain", "components": [{"type": "Vestra.Core.ClassBind"}]},)"
       R"( {"name": "Door", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [)"
       R"({"className": "Door", "fields": [{}, {"fieldType": 3, "fieldName": "hinge", "value": "", "sceneObject": {"ref": 7}},)"
       R"( null, {"fieldType": 1, "fieldName": "label", "value": null}]}, null,)"
       R"( {"classNamespace": "", "className": "Bare", "activeAfter": false}]}}],)"
       R"( "children": [{"id": 7, "name": "Hinge", "active": false}]}]})");
  // Covers field types 0 and 2 to 6; type 1 is in defaults.scene. Type 6 comes without a value,
  // and the reference to object 3 again points forward.
  Seed("scene_binding", "kinds.scene",
       R"({"objects": [{"id": 1, "name": "Hall", "components": [{"id": 2, "type": "Vestra.Core.ClassBind", "fields": )"
       R"({"scriptsToBind": [{"classNamespace": "Game.Rooms", "className": "Hall", "fields": [)"
       R"({"fieldType": 0, "fieldName": "speed", "value": "2.5"}, {"fieldType": 2, "fieldName": "open", "value": "TRUE"},)"
       R"( {"fieldType": 3, "fieldName": "self", "value": "${this}"}, {"fieldType": 4, "fieldName": "knob", "value": "Knob.Text",)"
       R"( "sceneObject": {"ref": 3}}, {"fieldType": 5, "fieldName": "deck", "value": "Assets/Data/Deck.txt"},)"
       R"( {"fieldType": 6, "fieldName": "later"}]}]}}],)"
       R"( "children": [{"id": 3, "name": "Knob", "components": [{"type": "UI.Text", "fields": {"text": "k"}}]}]}]})");
  // Field type 7 is one above the highest number used in kinds.scene.
  Seed("scene_binding", "refused-kind.scene",
       R"({"objects": [{"name": "Door", "components": [{"type": "Vestra.Core.ClassBind", "fields": )"
       R"({"scriptsToBind": [{"fields": [{"fieldType": 7}]}]}}]}]})");
}

// The sample game's table, the table of the unit tests and hand-made tables that break the
// rules in each of the ways docs/localization.md lists.
void LocalizationSeeds(const fs::path& source) {
  Seed("localization", "Localization.csv",
       ReadText(source / "samples/higher-lower/Game/Assets/HotUpdateResources/TextAsset/Localization.csv"));
  // In a quoted cell a doubled quote stands for one quote, so the second cell of "quoted" holds
  // 你好, "世界" with its comma. The row "inner" has doubled quotes in unquoted cells, and "spaces"
  // has blanks around its cells.
  Seed("localization", "quoted.csv",
       "key,zh-cn,EN-US\nhello,你好,Hello\nquoted,\"你好, \"\"世界\"\"\",\"a, \"\"b\"\"\"\ninner,a\"\"b,c\"\"d\nspaces, 前 , pre \n");
  // Mixes CRLF, a lone CR after "one" and a blank line ended by LF, and the last row has no line
  // end.
  Seed("localization", "line-ends.csv", "key,zh-cn,en-gb\r\na,一,one\rb,二,two\r\n\nc,三,three");
  // The header has an empty column, zh-cn twice in different case, and a quote that opens its last
  // cell. Below it come a row that is too short, an empty key, a cell opening with a stray quote,
  // a repeated key, and a key that reads q,"k" once unquoted.
  Seed("localization", "broken.csv",
       "key,zh-cn,,ZH-CN,\"\nshort,一\nempty,,x,y,z\nlone,\",x,y,z\ndup,1,2,3,4\ndup,5,6,7,8\n\"q,\"\"k\"\"\",a,b,c,d\n");
  Seed("localization", "no-chinese.csv", "key,en-us,fr-fr\ntitle,Title,Titre\n");
  Seed("localization", "empty.csv", "");
}

void ManifestSeeds() {
  Seed("manifest", "small.json", SmallManifest().ToJson());
  Seed("manifest", "empty.json", Tessel::Manifest().ToJson());
}

void SocketSeeds() {
  using namespace Vestra::Net;
  Encoder encoder;
  JsonObject event = JsonObject::NewArray();
  event.Add(JsonObject::StringValue("chat"));
  JsonObject body = JsonObject::NewObject();
  body.AddField("text", JsonObject::StringValue("你好"));
  // One array gathers an integer, a fraction, a negative number with an exponent, a boolean and a
  // null.
  body.AddField("n", JsonObject::Parse("[1, 2.5, -3e2, true, null]"));
  event.Add(body);
  JsonObject named = JsonObject::NewArray();
  named.Add(JsonObject::StringValue("ping"));
  // The OPEN packet must stay first: the handshake seed further down takes its JSON from
  // packets[0]. The two packets with an id carry 7 and 12; the others that spell it out pass -1.
  std::vector<std::pair<std::string, Packet>> packets = {
      {"open", Packet(EnginePacketType::OPEN, SocketPacketType::UNKNOWN, -1, "/", -1,
                      JsonObject::Parse(R"({"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":5000})"))},
      {"ping", Packet(EnginePacketType::PING)},
      {"pong", Packet(EnginePacketType::PONG)},
      {"connect", Packet(EnginePacketType::MESSAGE, SocketPacketType::CONNECT, -1, "/", -1, std::nullopt)},
      {"event", Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, -1, "/", -1, event)},
      {"event-ack", Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, -1, "/chat", 7, named)},
      {"ack", Packet(EnginePacketType::MESSAGE, SocketPacketType::ACK, -1, "/", 12, JsonObject::Parse(R"(["ok"])"))},
      {"disconnect", Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, -1, "/", -1, std::nullopt)},
  };
  for (const auto& [name, packet] : packets) {
    std::string frame = encoder.Encode(packet);
    Seed("socketio", name, frame);
    // Packets that carry JSON also feed the "json" corpus, for example "ack" gives "ack.json".
    // Those without it, such as "connect", are skipped.
    if (packet.json) Seed("json", name + ".json", packet.json->Print());
  }
  // Binary packets and a session of frames joined by their attachments (0xFF between frames).
  const std::string binary = R"(451-/chat,3["b",{"_placeholder":true,"num":0}])";
  // Reads as 4 for a message, 5 for a binary event, 1- for one attachment, the namespace /chat,
  // the ack id 3, then the JSON whose placeholder points at attachment 0.
  Seed("socketio", "binary-event", binary);
  // Type 6 is a binary ack, here with two attachments and id 9. The placeholders name attachment 1
  // before 0, so their order differs from the order of arrival.
  Seed("socketio", "binary-ack", R"(462-9[{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])");
  // Splits at 0xFF into five frames: the binary event, its attachment 01 02 03, the event 42["a"],
  // the bytes 04, and the ping 2. Text frames start with T. The 04 follows an event that announced
  // no attachment.
  Seed("socketio", "binary-session", "T" + binary + "\xff\x01\x02\x03\xffT42[\"a\"]\xff\x04\xffT2");
  // The encoder writes only the type of an engine packet; the server's OPEN carries its JSON.
  Seed("socketio", "open-handshake", "0" + packets[0].second.json->Print());
  // Parsed and printed again, so the seed has the printer's form. It covers an escaped control
  // character, quote and backslash, and 123456789012 does not fit in 32 bits.
  Seed("json", "scalars.json", JsonObject::Parse(R"(["x\u0001\"\\", 0, -0.5, 1e-7, 123456789012, false])").Print());
}

void CryptoSeeds() {
  using Vestra::Core::CryptoHelper;
  const std::string key16 = "Vestra-Test-Key!", key32 = "0123456789abcdef0123456789ABCDEF";
  // Layout is one byte for the key's length, the key, then the payload, so a key may have at most
  // 255 bytes. The key "short" with "abc" gives 1 + 5 + 3 = 9 bytes.
  auto framed = [](const std::string& key, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out{uint8_t(key.size())};
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  // A view without a copy: the string must outlive the call it is passed to. That holds here
  // because framed copies the bytes before it returns.
  auto text = [](std::string_view s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  std::string sealed = *CryptoHelper::EncryptStr("hello, 世界", key16);
  Seed("crypto", "base64-text", framed(key16, text(sealed)));
  // 40 bytes are no multiple of the 16-byte AES block, so the last block needs padding.
  std::vector<uint8_t> image = assets_test::RandomBytes(40, 3);
  Seed("crypto", "padded-bytes", framed(key32, *CryptoHelper::AesEncrypt(image, key32)));
  Seed("crypto", "plain-text", framed(key16, text("plain text")));
  // Five bytes are no AES key size, which must be 16, 24 or 32.
  Seed("crypto", "refused-key", framed("short", text("abc")));

  // The assembly stream over an encrypted image: reads across blocks, seeks from every origin.
  using vestra::fuzz::VStreamInput;
  std::vector<uint8_t> assembly = {'M', 'Z', 0x90, 0};
  // 80 bytes are five whole AES blocks, as encryption without padding requires.
  assembly.resize(80, 0x11);
  VStreamInput in;
  in.key = key16;
  in.stored = *CryptoHelper::AesEncryptWithNoPadding(assembly, key16);
  // The Read of 18 from position 15 ends at 33 and crosses the block edges at 16 and 32. SeekEnd
  // with -5 leaves 5 of the 80 bytes for a Read of 16, and SeekCurrent then goes back 40.
  in.ops = {{VStreamInput::Read, 2, 0},       {VStreamInput::ReadByte, 0, 0},   {VStreamInput::Read, 37, 3},
            {VStreamInput::SeekBegin, 15, 0}, {VStreamInput::Read, 18, 0},      {VStreamInput::SeekEnd, -5, 0},
            {VStreamInput::Read, 16, 1},      {VStreamInput::SeekCurrent, -40, 0}, {VStreamInput::ToArray, 0, 0},
            {VStreamInput::ToggleEncrypted, 0, 0}, {VStreamInput::Read, 8, 0}};
  Seed("vstream", "assembly", in.Bytes());
  // The same object is changed step by step, so this seed keeps the key, the stored bytes and the
  // eleven operations above and adds three.
  in.ranged = true;
  in.visible = true;
  // A range of 48 bytes from 16 covers bytes 16 to 63 of the 80, which are three whole blocks.
  in.index = 16;
  in.count = 48;
  in.ops.push_back({VStreamInput::TryGetBuffer, 0, 0});
  in.ops.push_back({VStreamInput::SetLength, 20, 0});
  // Asks for 30 bytes after the length was set to 20, so the request is larger than the whole
  // stream.
  in.ops.push_back({VStreamInput::Read, 30, 0});
  Seed("vstream", "ranged", in.Bytes());
  in.key = "this key is twenty-two";  // long enough, but no AES key size
  // The range is switched off again, but all fourteen operations stay, and the stored bytes are
  // still those encrypted with the 16-byte key.
  in.ranged = false;
  Seed("vstream", "refused-key", in.Bytes());
}

}  // namespace

// Patch lists (unsigned, signed by the harness's key, empty) and patches with their sources.
void PatchSeeds() {
  // One list is written at three stages, each adding to the one before: no entries, two entries,
  // then signed.
  Tessel::PatchList list;
  list.version = 3;
  const std::vector<uint8_t> ver(40, 0x5A);  // what the patch_list target checks against
  // PatchListFuzz rebuilds a version list of this length from bytes 0x5A when the length is under
  // 4096. With 40 such bytes the digest matches and Check reaches its accepting path; another fill
  // or a longer list would lose that.
  list.listLength = int64_t(ver.size());
  list.listDigest = Tessel::Sha256::Of(ver);
  Seed("patch_list", "empty.patches", list.Serialize());
  for (const char* name : {"a.oriel3d", "UI/b.oriel3d"}) {
    Tessel::PatchEntry e;
    e.name = name;
    e.len = 4096;
    e.hash = "cbf43926";
    e.sourceLen = 4000;
    e.sourceHash = "0a1b2c3d";
    // Derived from both hashes, so these must be set first. The two entries differ in name alone
    // and therefore share one patch path.
    e.patch = Tessel::PatchList::PatchPath(e.sourceHash, e.hash);
    e.patchLen = 120;
    e.patchHash = "deadbeef";
    list.entries.push_back(e);
  }
  Seed("patch_list", "two.patches", list.Serialize());
  // The algorithm and key id are set before SignedMessage is taken, in the same order as
  // PatchListFuzz signs its own copy.
  list.algorithm = Tessel::PatchList::kEd25519;
  list.keyId = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey()).Id();
  list.signature = vestra::fuzz::FuzzSign(list.SignedMessage());
  Seed("patch_list", "two-signed.patches", list.Serialize());

  // Writes the layout PatchApplyFuzz reads: result length, source length, source, patch. Both
  // sides use memcpy, so the lengths are in the machine's own byte order.
  auto applySeed = [](const std::string& name, const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) {
    const std::vector<uint8_t> patch = Tessel::MakePatch(source, target);
    std::vector<uint8_t> in(8);
    const uint32_t len = uint32_t(target.size()), sourceLen = uint32_t(source.size());
    std::memcpy(in.data(), &len, 4);
    std::memcpy(in.data() + 4, &sourceLen, 4);
    in.insert(in.end(), source.begin(), source.end());
    in.insert(in.end(), patch.begin(), patch.end());
    Seed("patch_apply", name, in);
  };
  std::vector<uint8_t> source(2000);
  // A fixed formula gives varied bytes that are the same on each run: i = 0 gives 0 and i = 1
  // gives 187. The byte is bits 13 to 20 of the product, so the width of size_t does not matter.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
  std::vector<uint8_t> edited = source;
  // Shifts everything from 700 on by five, so the patch has to find the rest of the source at
  // another offset. The result is 2005 bytes long.
  edited.insert(edited.begin() + 700, {1, 2, 3, 4, 5});
  // Because of the insertion this is the source's byte 1495, a single changed byte inside an
  // otherwise equal stretch.
  edited[1500] ^= 0xFF;
  applySeed("edit.apply", source, edited);
  applySeed("same.apply", source, source);
  // With an empty source the patch must carry all of the target itself.
  applySeed("from-nothing.apply", {}, std::vector<uint8_t>(300, 'x'));
}

// Release infos: unsigned, signed by the harness's key, paused with minimum versions.
void ReleaseInfoSeeds() {
  Tessel::ReleaseInfo info;
  info.channel = "production";
  info.platform = "Linux";
  info.stableVersion = 7;
  info.candidateVersion = 8;
  info.candidateFolder = "candidate";
  info.percent = 20;
  Seed("release_info", "unsigned.release", info.Serialize());
  // Continues with the info written above, so channel, versions, folder and percent stay the same
  // in the signed seed.
  info.paused = true;
  info.minAppVersion = "2.4.1";
  info.minApiVersion = 3;
  info.algorithm = 1;
  info.keyId = Tessel::SigningPublicKey::FromRaw(vestra::fuzz::FuzzPublicKey()).Id();
  // The signed message is kContext followed by SignedPart, the same bytes that Message builds in
  // ReleaseInfoFuzz. SignedPart is taken after algorithm and keyId are set, so a field changed
  // later could leave the signature without a match.
  std::vector<uint8_t> message(Tessel::ReleaseInfo::kContext.begin(), Tessel::ReleaseInfo::kContext.end());
  const std::vector<uint8_t> part = info.SignedPart();
  message.insert(message.end(), part.begin(), part.end());
  info.signature = vestra::fuzz::FuzzSign(message);
  Seed("release_info", "signed.release", info.Serialize());
}

// Exits with 2 for wrong arguments, 1 when a seed function throws and 0 when all have run, so the
// build can tell a failed run.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR SOURCE_DIR\n");
    return 2;
  }
  out_dir = argv[1];
  const fs::path source = argv[2];
  platform::engine::Console::SetEcho(false);
  // The first exception ends the run. Seeds written up to then stay on disk, and the next run
  // overwrites them.
  try {
    BundleSeeds(source);
    VersionSeeds();
    DocumentSeeds(source);
    BindingSeeds(source);
    LocalizationSeeds(source);
    ManifestSeeds();
    SocketSeeds();
    CryptoSeeds();
    PatchSeeds();
    ReleaseInfoSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
