#include "vestra/platform/engine/RichText.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::engine {

namespace {

enum class Kind { Color, Bold, Italic, Underline, Size, Material };

struct Tag {
  Kind kind;
  bool closing = false;
  std::string value;  // Color: the escape sequence ("" for an unknown colour)
  size_t length = 0;  // characters of the tag in the text
};

struct Named {
  const char* name;
  uint32_t rgb;
};

// The engine's named colours.
constexpr std::array<Named, 22> kColours{{
    {"aqua", 0x00ffff},    {"black", 0x000000},     {"blue", 0x0000ff},   {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x0000a0},  {"fuchsia", 0xff00ff}, {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},      {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},    {"navy", 0x000080},   {"olive", 0x808000},
    {"orange", 0xffa500},  {"purple", 0x800080},    {"red", 0xff0000},    {"silver", 0xc0c0c0},
    {"teal", 0x008080},    {"white", 0xffffff},
}};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(uint8_t(c)));
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(uint8_t(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint32_t> ParseColour(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (!value.empty() && value[0] == '#') {
    std::string_view hex = value.substr(1);
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    for (char c : hex)
      if (HexDigit(c) < 0) return std::nullopt;
    auto at = [&](size_t i) { return HexDigit(hex[i]); };
    if (hex.size() <= 4)  // #rgb, #rgba
      return uint32_t(at(0) * 17) << 16 | uint32_t(at(1) * 17) << 8 | uint32_t(at(2) * 17);
    return uint32_t(at(0) * 16 + at(1)) << 16 | uint32_t(at(2) * 16 + at(3)) << 8 | uint32_t(at(4) * 16 + at(5));
  }
  std::string name = Lower(value);
  for (const Named& n : kColours)
    if (name == n.name) return n.rgb;
  return std::nullopt;
}

// The tag starting at text[i] == '<', or nullopt when it is none of ours.
std::optional<Tag> ParseTag(std::string_view text, size_t i) {
  size_t end = text.find('>', i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view inside = text.substr(i + 1, end - i - 1);
  Tag tag;
  tag.length = end - i + 1;
  if (!inside.empty() && inside[0] == '/') {
    tag.closing = true;
    inside.remove_prefix(1);
  }
  std::string_view name = inside, value;
  if (size_t eq = inside.find('='); eq != std::string_view::npos) {
    name = inside.substr(0, eq);
    value = inside.substr(eq + 1);
  }
  const std::string n = Lower(name);
  if (n == "color") {
    tag.kind = Kind::Color;
    if (tag.closing) return value.empty() ? std::optional<Tag>(tag) : std::nullopt;
    if (value.empty()) return std::nullopt;
    if (auto rgb = ParseColour(value))
      tag.value = "\x1b[38;2;" + std::to_string(*rgb >> 16) + ";" + std::to_string((*rgb >> 8) & 0xff) + ";" +
                  std::to_string(*rgb & 0xff) + "m";
    return tag;
  }
  if (n == "size" || n == "material") {
    tag.kind = n == "size" ? Kind::Size : Kind::Material;
    if (!tag.closing && value.empty()) return std::nullopt;
    if (tag.closing && !value.empty()) return std::nullopt;
    return tag;
  }
  if (!value.empty()) return std::nullopt;
  if (n == "b") tag.kind = Kind::Bold;
  else if (n == "i") tag.kind = Kind::Italic;
  else if (n == "u") tag.kind = Kind::Underline;
  else return std::nullopt;
  if (!tag.closing) tag.value = n == "b" ? "\x1b[1m" : n == "i" ? "\x1b[3m" : "\x1b[4m";
  return tag;
}

template <typename OnText, typename OnTag>
void Scan(std::string_view text, OnText onText, OnTag onTag) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') continue;
    std::optional<Tag> tag = ParseTag(text, i);
    if (!tag) continue;
    onText(text.substr(start, i - start));
    onTag(*tag);
    i += tag->length - 1;
    start = i + 1;
  }
  onText(text.substr(start));
}

}  // namespace

std::string StripRichText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Scan(text, [&](std::string_view piece) { out += piece; }, [](const Tag&) {});
  return out;
}

std::string RichTextToAnsi(std::string_view text, std::string_view base) {
  std::string out(base);
  bool styled = !base.empty();
  std::vector<Tag> open;
  Scan(
      text, [&](std::string_view piece) { out += piece; },
      [&](const Tag& tag) {
        if (tag.closing) {
          // Back to the style around the matching opening tag; a stray closing tag does nothing.
          for (size_t k = open.size(); k-- > 0;)
            if (open[k].kind == tag.kind) {
              open.erase(open.begin() + std::ptrdiff_t(k));
              break;
            }
        } else {
          open.push_back(tag);
        }
        out += "\x1b[0m";
        out += base;
        for (const Tag& t : open) out += t.value;
        styled = true;
      });
  if (styled) out += "\x1b[0m";
  return out;
}

}  // namespace platform::engine
