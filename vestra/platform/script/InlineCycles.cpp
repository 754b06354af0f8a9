#include "vestra/platform/script/internal/InlineCycles.h"

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/blob.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/opcodes.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::script::detail {
namespace {

// Larger than the interpreter's inlining limit on a body's length, with room to spare: a
// longer method is never inlined, so it cannot carry a chain on.
constexpr std::uint32_t kSmallBody = 64;

std::uint32_t Read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// The operand's length of an opcode argument kind (the switch's table is added by the caller).
int OperandLength(int argument) {
  switch (argument) {
    case MonoInlineNone: return 0;
    case MonoShortInlineVar:
    case MonoShortInlineBrTarget:
    case MonoShortInlineI: return 1;
    case MonoInlineVar: return 2;
    case MonoInlineR:
    case MonoInlineI8: return 8;
    default: return 4;
  }
}

struct Body {
  const unsigned char* code = nullptr;
  std::uint32_t length = 0;
};

// The IL of a method body (tiny or fat header), or nothing for a body we do not recognise.
Body BodyAt(MonoImage* image, std::uint32_t rva) {
  if (rva == 0) return {};
  auto* header = reinterpret_cast<const unsigned char*>(mono_image_rva_map(image, rva));
  if (header == nullptr) return {};
  if ((header[0] & 3) == 2) return {header + 1, std::uint32_t(header[0] >> 2)};
  if ((header[0] & 3) == 3) {
    const std::uint32_t words = header[1] >> 4;
    return {header + 4 * words, Read32(header + 4)};
  }
  return {};
}

}  // namespace

std::size_t KeepCallRingsFromInlining(MonoImage* image) {
  const MonoTableInfo* methods = mono_image_get_table_info(image, MONO_TABLE_METHOD);
  const MonoTableInfo* memberRefs = mono_image_get_table_info(image, MONO_TABLE_MEMBERREF);
  const MonoTableInfo* methodSpecs = mono_image_get_table_info(image, MONO_TABLE_METHODSPEC);
  const int rows = methods ? mono_table_info_get_rows(methods) : 0;
  if (rows == 0) return 0;

  // Small methods by row (0-based), and by name for calls through member references (methods
  // of generic instantiations of this image's types): such a call may reach any small method of
  // that name, which can only add rings that are not there, never lose one.
  std::vector<Body> bodies(rows);
  bool anySmall = false;
  for (int row = 0; row < rows; ++row) {
    Body body = BodyAt(image, mono_metadata_decode_row_col(methods, row, MONO_METHOD_RVA));
    if (body.code == nullptr || body.length > kSmallBody) continue;
    bodies[row] = body;
    anySmall = true;
  }
  if (!anySmall) return 0;
  // Made when the first such call is met: most images have none.
  std::unordered_multimap<std::string_view, int> byName;
  bool named = false;
  auto smallByName = [&]() -> const std::unordered_multimap<std::string_view, int>& {
    if (!named) {
      named = true;
      for (int row = 0; row < rows; ++row)
        if (bodies[row].code != nullptr)
          byName.emplace(mono_metadata_string_heap(image, mono_metadata_decode_row_col(methods, row, MONO_METHOD_NAME)), row);
    }
    return byName;
  };

  auto byReference = [&](std::uint32_t index, std::vector<int>& out) {
    if (memberRefs == nullptr || index == 0 || int(index) > mono_table_info_get_rows(memberRefs)) return;
    const std::uint32_t parent = mono_metadata_decode_row_col(memberRefs, int(index) - 1, MONO_MEMBERREF_CLASS);
    // A type of another assembly cannot call back into this image's small methods.
    if ((parent & MONO_MEMBERREF_PARENT_MASK) == MONO_MEMBERREF_PARENT_TYPEREF) return;
    auto [first, last] = smallByName().equal_range(
        mono_metadata_string_heap(image, mono_metadata_decode_row_col(memberRefs, int(index) - 1, MONO_MEMBERREF_NAME)));
    for (auto it = first; it != last; ++it) out.push_back(it->second);
  };
  auto targets = [&](std::uint32_t token, std::vector<int>& out) {
    const std::uint32_t table = token & 0xff000000u, index = token & 0x00ffffffu;
    if (index == 0) return;
    if (table == MONO_TOKEN_METHOD_DEF) {
      if (int(index) <= rows) out.push_back(int(index) - 1);
    } else if (table == MONO_TOKEN_MEMBER_REF) {
      byReference(index, out);
    } else if (table == MONO_TOKEN_METHOD_SPEC && methodSpecs && int(index) <= mono_table_info_get_rows(methodSpecs)) {
      const std::uint32_t coded = mono_metadata_decode_row_col(methodSpecs, int(index) - 1, MONO_METHODSPEC_METHOD);
      const std::uint32_t target = coded >> MONO_METHODDEFORREF_BITS;
      if ((coded & MONO_METHODDEFORREF_MASK) == MONO_METHODDEFORREF_METHODDEF) {
        if (target != 0 && int(target) <= rows) out.push_back(int(target) - 1);
      } else {
        byReference(target, out);
      }
    }
  };

  // The calls of each small method to small methods.
  std::vector<std::vector<int>> calls(rows);
  std::vector<int> found;
  for (int row = 0; row < rows; ++row) {
    const Body body = bodies[row];
    if (body.code == nullptr) continue;
    const unsigned char* ip = body.code;
    const unsigned char* end = body.code + body.length;
    found.clear();
    while (ip < end) {
      // The runtime's decoder leaves `ip` on the opcode's last byte.
      const MonoOpcodeEnum op = mono_opcode_value(&ip, end);
      if (op == MonoOpcodeEnum_Invalid || op >= MONO_CEE_LAST || ip >= end) break;
      ++ip;
      const int argument = mono_opcodes[op].argument;
      if (argument == MonoInlineSwitch) {
        if (end - ip < 4) break;
        ip += 4 + 4 * std::uint64_t(Read32(ip));
        continue;
      }
      const int length = OperandLength(argument);
      if (end - ip < length) break;
      if (argument == MonoInlineMethod) targets(Read32(ip), found);
      ip += length;
    }
    for (int target : found)
      if (target >= 0 && target < rows && bodies[target].code != nullptr) calls[row].push_back(target);
  }

  // Strongly connected components (iteratively, as a chain may be long): a method lies on a
  // ring when its component has more than one method or it calls itself.
  std::vector<int> order(rows, -1), low(rows, 0), stack;
  std::vector<bool> onStack(rows, false), ring(rows, false);
  int counter = 0;
  for (int start = 0; start < rows; ++start) {
    if (order[start] != -1 || bodies[start].code == nullptr) continue;
    std::vector<std::pair<int, size_t>> path{{start, 0}};
    order[start] = low[start] = counter++;
    stack.push_back(start);
    onStack[start] = true;
    while (!path.empty()) {
      auto& [node, next] = path.back();
      if (next < calls[node].size()) {
        const int target = calls[node][next++];
        if (order[target] == -1) {
          order[target] = low[target] = counter++;
          stack.push_back(target);
          onStack[target] = true;
          path.emplace_back(target, 0);
        } else if (onStack[target]) {
          low[node] = std::min(low[node], order[target]);
        }
        continue;
      }
      const int done = node;
      path.pop_back();
      if (!path.empty()) low[path.back().first] = std::min(low[path.back().first], low[done]);
      if (low[done] != order[done]) continue;
      std::vector<int> component;
      int member;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = false;
        component.push_back(member);
      } while (member != done);
      for (int m : component) {
        const bool self = std::find(calls[m].begin(), calls[m].end(), m) != calls[m].end();
        if (component.size() > 1 || self) ring[m] = true;
      }
    }
  }

  // The runtime's method record starts with the attribute and implementation flags; it is
  // changed only where it reads back as the flags the runtime reports.
  std::size_t marked = 0;
  for (int row = 0; row < rows; ++row) {
    if (!ring[row]) continue;
    MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | std::uint32_t(row + 1), nullptr);
    if (method == nullptr) continue;
    std::uint32_t implFlags = 0;
    const std::uint32_t flags = mono_method_get_flags(method, &implFlags);
    std::uint16_t head[2];
    std::memcpy(head, method, sizeof head);
    if (head[0] != flags || head[1] != implFlags) continue;
    head[1] = std::uint16_t(head[1] | MONO_METHOD_IMPL_ATTR_NOINLINING);
    std::memcpy(reinterpret_cast<unsigned char*>(method) + sizeof(std::uint16_t), &head[1], sizeof(std::uint16_t));
    ++marked;
  }
  return marked;
}

}  // namespace platform::script::detail
