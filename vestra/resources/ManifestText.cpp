#include "vestra/resources/internal/ManifestText.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace Tessel::detail {

namespace {

using json = nlohmann::json;

// The events of the parser, for the manifest's shape only. Every handler answers false on
// anything else, which stops the parse: the caller then reads the document.
class ManifestEvents {
 public:
  explicit ManifestEvents(Manifest& out) : m_(out) {}

  bool null() { return false; }  // a null field reads as absent in the document: left to it
  bool boolean(bool) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool binary(json::binary_t&) { return false; }
  bool number_integer(int64_t v) { return Integer(v); }
  bool number_unsigned(uint64_t v) { return Integer(int64_t(v)); }  // as the document's get<> casts

  bool string(std::string& v) {
    switch (at_) {
      case At::VariantsArray: m_.activeVariants.push_back(std::move(v)); return true;
      case At::DirsArray: m_.dirs.push_back(std::move(v)); return true;
      case At::AssetEntry:
        if (field_ != Field::Name) return false;
        m_.assets.back().name = std::move(v);
        return true;
      case At::BundleEntry:
        if (field_ == Field::Name) m_.bundles.back().name = std::move(v);
        else if (field_ == Field::Hash) m_.bundles.back().hash = std::move(v);
        else return false;
        return true;
      default: return false;
    }
  }

  bool start_object(std::size_t) {
    switch (at_) {
      case At::Start: at_ = At::Root; return true;
      case At::AssetsArray: at_ = At::AssetEntry; m_.assets.emplace_back(); entrySeen_ = 0; return true;
      case At::BundlesArray: at_ = At::BundleEntry; m_.bundles.emplace_back(); entrySeen_ = 0; return true;
      default: return false;
    }
  }

  bool end_object() {
    switch (at_) {
      case At::Root: at_ = At::Done; return true;
      case At::AssetEntry: at_ = At::AssetsArray; return true;
      case At::BundleEntry: at_ = At::BundlesArray; return true;
      default: return false;
    }
  }

  bool start_array(std::size_t) {
    if (at_ == At::Root) {
      switch (field_) {
        case Field::ActiveVariants: at_ = At::VariantsArray; return true;
        case Field::Assets: at_ = At::AssetsArray; return true;
        case Field::Bundles: at_ = At::BundlesArray; return true;
        case Field::Dirs: at_ = At::DirsArray; return true;
        default: return false;
      }
    }
    if (at_ == At::BundleEntry && field_ == Field::Deps) {
      at_ = At::DepsArray;
      return true;
    }
    return false;
  }

  bool end_array() {
    switch (at_) {
      case At::VariantsArray: case At::AssetsArray: case At::BundlesArray: case At::DirsArray:
        at_ = At::Root;
        return true;
      case At::DepsArray: at_ = At::BundleEntry; return true;
      default: return false;
    }
  }

  bool key(std::string& k) {
    Field f = Field::None;
    if (at_ == At::Root) {
      f = k == "activeVariants" ? Field::ActiveVariants
          : k == "assets"       ? Field::Assets
          : k == "bundles"      ? Field::Bundles
          : k == "dirs"         ? Field::Dirs
                                : Field::None;
    } else if (at_ == At::AssetEntry) {
      f = k == "bundle" ? Field::Bundle : k == "dir" ? Field::Dir : k == "name" ? Field::Name : Field::None;
    } else if (at_ == At::BundleEntry) {
      f = k == "deps"   ? Field::Deps
          : k == "hash" ? Field::Hash
          : k == "id"   ? Field::Id
          : k == "len"  ? Field::Len
          : k == "name" ? Field::Name
                        : Field::None;
    }
    if (f == Field::None) return false;  // a field the document would skip: left to it
    const uint32_t bit = 1u << unsigned(f);
    uint32_t& seen = at_ == At::Root ? rootSeen_ : entrySeen_;
    if (seen & bit) return false;  // a key twice: the document keeps the last one
    seen |= bit;
    field_ = f;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool done() const { return at_ == At::Done; }

 private:
  enum class At { Start, Root, VariantsArray, AssetsArray, AssetEntry, BundlesArray, BundleEntry, DepsArray, DirsArray, Done };
  enum class Field : unsigned { None, ActiveVariants, Assets, Bundles, Dirs, Bundle, Dir, Name, Deps, Hash, Id, Len };

  bool Integer(int64_t v) {
    if (at_ == At::DepsArray) {
      m_.bundles.back().deps.push_back(int32_t(v));
      return true;
    }
    if (at_ == At::AssetEntry) {
      if (field_ == Field::Bundle) m_.assets.back().bundle = int32_t(v);
      else if (field_ == Field::Dir) m_.assets.back().dir = int32_t(v);
      else return false;
      return true;
    }
    if (at_ == At::BundleEntry) {
      if (field_ == Field::Id) m_.bundles.back().id = int32_t(v);
      else if (field_ == Field::Len) m_.bundles.back().len = v;
      else return false;
      return true;
    }
    return false;
  }

  Manifest& m_;
  At at_ = At::Start;
  Field field_ = Field::None;
  uint32_t rootSeen_ = 0, entrySeen_ = 0;  // the keys read so far of the top object and of the entry
};

// The fastest reading, for what the packer writes: ASCII strings without escapes, integers of at
// most 18 digits, the shape above. Anything else answers false and is left to the events.
class PlainScanner {
 public:
  explicit PlainScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Read(Manifest& m) {
    uint32_t seen = 0;
    if (!Object([&](std::string_view key) {
          const int bit = key == "activeVariants" ? 0 : key == "assets" ? 1 : key == "bundles" ? 2 : key == "dirs" ? 3 : -1;
          if (bit < 0 || (seen & (1u << bit))) return false;
          seen |= 1u << bit;
          switch (bit) {
            case 0: return Array([&] { return String(m.activeVariants.emplace_back()); });
            case 1: return Array([&] { return Asset(m.assets.emplace_back()); });
            case 2: return Array([&] { return Bundle(m.bundles.emplace_back()); });
            default: return Array([&] { return String(m.dirs.emplace_back()); });
          }
        }))
      return false;
    Space();
    return p_ == end_;
  }

 private:
  bool Asset(AssetRef& a) {
    uint32_t seen = 0;
    return Object([&](std::string_view key) {
      const int bit = key == "bundle" ? 0 : key == "dir" ? 1 : key == "name" ? 2 : -1;
      if (bit < 0 || (seen & (1u << bit))) return false;
      seen |= 1u << bit;
      int64_t v = 0;
      if (bit == 2) return String(a.name);
      if (!Integer(v)) return false;
      (bit == 0 ? a.bundle : a.dir) = int32_t(v);
      return true;
    });
  }

  bool Bundle(BundleRef& b) {
    uint32_t seen = 0;
    return Object([&](std::string_view key) {
      const int bit = key == "deps" ? 0 : key == "hash" ? 1 : key == "id" ? 2 : key == "len" ? 3 : key == "name" ? 4 : -1;
      if (bit < 0 || (seen & (1u << bit))) return false;
      seen |= 1u << bit;
      int64_t v = 0;
      switch (bit) {
        case 0: return Array([&] {
          if (!Integer(v)) return false;
          b.deps.push_back(int32_t(v));
          return true;
        });
        case 1: return String(b.hash);
        case 2: if (!Integer(v)) return false; b.id = int32_t(v); return true;
        case 3: return Integer(b.len);
        default: return String(b.name);
      }
    });
  }

  // '{' (key ':' value (',' key ':' value)*)? '}', `value(key)` reading each value.
  template <class Value>
  bool Object(Value&& value) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    for (;;) {
      std::string_view key;
      if (!Key(key) || !Take(':') || !value(key)) return false;
      if (Take(',')) continue;
      return Take('}');
    }
  }

  template <class Item>
  bool Array(Item&& item) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    for (;;) {
      if (!item()) return false;
      if (Take(',')) continue;
      return Take(']');
    }
  }

  bool Key(std::string_view& key) {
    const char* begin = nullptr;
    if (!Quoted(begin)) return false;
    key = std::string_view(begin, size_t(p_ - 1 - begin));
    return true;
  }

  bool String(std::string& out) {
    const char* begin = nullptr;
    if (!Quoted(begin)) return false;
    out.assign(begin, size_t(p_ - 1 - begin));
    return true;
  }

  // A string of printable ASCII without escapes; p_ ends past the closing quote. The closing quote
  // is found first, then the bytes before it are checked at once (branch-free).
  bool Quoted(const char*& begin) {
    if (!Take('"')) return false;
    begin = p_;
    const void* quote = std::memchr(p_, '"', size_t(end_ - p_));
    if (!quote) return false;
    const char* close = static_cast<const char*>(quote);
    bool plain = true;
    for (const char* c = p_; c < close; ++c) {
      const unsigned char b = static_cast<unsigned char>(*c);
      plain &= (b != '\\') & (b >= 0x20) & (b < 0x80);
    }
    if (!plain) return false;
    p_ = close + 1;
    return true;
  }

  bool Integer(int64_t& v) {
    Space();
    const bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    uint64_t n = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') n = n * 10 + uint64_t(*p_++ - '0');
    const size_t count = size_t(p_ - digits);
    if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;  // a float: the wrong type
    v = negative ? -int64_t(n) : int64_t(n);
    return true;
  }

  bool Take(char c) {
    Space();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  void Space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool ReadManifestText(std::string_view text, Manifest& out) {
  // The parser stops at a NUL byte; the document's reader refuses such a text.
  if (text.find('\0') != std::string_view::npos) return false;
  out = Manifest();
  // Room for the entries at once (each bundle has "deps", each asset "dir", as the packer
  // writes them), so the vectors do not grow by doubling through the largest record of a start.
  // Counted in one pass over the bytes: a search per key stops at every quote, and a manifest of
  // 20,000 bundles has half a million of them.
  // Branch-free, so the compiler reads many bytes at a step.
  size_t deps = 0, dirs = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size() >= 6 ? text.size() - 5 : 0;  // positions with six bytes from them on
  for (size_t i = 0; i < n; ++i) {
    const bool key = (p[i] == '"') & (p[i + 1] == 'd');
    dirs += key & (p[i + 2] == 'i') & (p[i + 3] == 'r') & (p[i + 4] == '"');
    deps += key & (p[i + 2] == 'e') & (p[i + 3] == 'p') & (p[i + 4] == 's') & (p[i + 5] == '"');
  }
  // "dir" may close the text five bytes before its end (never a whole manifest, but counted alike).
  if (text.size() >= 5 && text.substr(text.size() - 5) == "\"dir\"") ++dirs;
  out.bundles.reserve(deps);
  out.assets.reserve(dirs);
  if (PlainScanner(text).Read(out)) return true;
  out = Manifest();
  ManifestEvents events(out);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &events, json::input_format_t::json, true);
  return parsed && events.done();
}

}  // namespace Tessel::detail
