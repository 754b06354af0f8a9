#include "vestra/resources/internal/ManifestText.h"

#include <cstdint>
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

}  // namespace

bool ReadManifestText(std::string_view text, Manifest& out) {
  // The parser stops at a NUL byte; the document's reader refuses such a text.
  if (text.find('\0') != std::string_view::npos) return false;
  out = Manifest();
  ManifestEvents events(out);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &events, json::input_format_t::json, true);
  return parsed && events.done();
}

}  // namespace Tessel::detail
