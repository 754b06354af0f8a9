// The input layout of fuzz_vstream, shared with the seed maker:
//
//   uint8 key length k | k key bytes | uint8 flags | uint16 index | uint16 count |
//   uint8 n | n operations of 5 bytes (uint8 kind, int16 a, int16 b) | the stored bytes
//
// flags: bit 0 the ranged constructor (index, count), bit 1 publicly visible (ranged only: the
// plain constructor makes a hidden stream). All integers are little-endian; an input that ends
// early leaves the rest zero or empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestra::fuzz {

struct VStreamInput {
  enum Kind : uint8_t {
    Read,          // a: count, b: offset into the caller's buffer
    ReadByte,
    SeekBegin,     // a: offset
    SeekCurrent,   // a: offset
    SeekEnd,       // a: offset
    SetPosition,   // a: position
    SetLength,     // a: length
    ToArray,
    TryGetBuffer,
    ToggleEncrypted,
    Dispose,
    kKinds
  };
  struct Op {
    uint8_t kind = Read;
    int16_t a = 0, b = 0;
  };

  std::string key;
  bool ranged = false, visible = false;
  uint16_t index = 0, count = 0;
  std::vector<Op> ops;
  std::vector<uint8_t> stored;

  static VStreamInput From(const uint8_t* data, size_t size) {
    VStreamInput in;
    size_t p = 0;
    auto byte = [&]() -> uint8_t { return p < size ? data[p++] : 0; };
    auto u16 = [&]() -> uint16_t {
      uint16_t lo = byte();
      return uint16_t(lo | uint16_t(byte()) << 8);
    };
    size_t k = byte();
    while (k-- && p < size) in.key.push_back(char(data[p++]));
    uint8_t flags = byte();
    in.ranged = flags & 1;
    in.visible = flags & 2;
    in.index = u16();
    in.count = u16();
    size_t n = byte();
    for (size_t i = 0; i < n && p < size; ++i) {
      Op op;
      op.kind = uint8_t(byte() % kKinds);
      op.a = int16_t(u16());
      op.b = int16_t(u16());
      in.ops.push_back(op);
    }
    if (p < size) in.stored.assign(data + p, data + size);
    return in;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    auto u16 = [&](uint16_t v) {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    };
    out.push_back(uint8_t(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(uint8_t((ranged ? 1 : 0) | (visible ? 2 : 0)));
    u16(index);
    u16(count);
    out.push_back(uint8_t(ops.size()));
    for (const Op& op : ops) {
      out.push_back(op.kind);
      u16(uint16_t(op.a));
      u16(uint16_t(op.b));
    }
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
  }
};

}  // namespace vestra::fuzz
