/*
 * Maps numbers to native routine handles in one table for the whole process, without a lock.
 * Remember adds entries and sweeps out finished ones; Find copies a handle out.
 */
#include "vestra/script_bridge/ScriptRoutines.h"

#include <algorithm>
#include <unordered_map>

namespace Vestra::Core {
namespace {

struct Table {
  std::unordered_map<std::int64_t, platform::engine::RoutineHandle> routines;
  std::int64_t next = 1;
  size_t sweepAt = 256;
};
Table& table() {
  static Table t;
  return t;
}

}  // namespace

std::int64_t ScriptRoutines::Remember(platform::engine::RoutineHandle routine) {
  Table& t = table();
  // Finished routines answer as unknown handles do; their entries go when the table has doubled.
  if (t.routines.size() >= t.sweepAt) {
    std::erase_if(t.routines, [](const auto& entry) { return entry.second.IsDone(); });
    // With 200 routines left the next sweep comes at 400 entries; with 100 left, at 256.
    t.sweepAt = std::max<size_t>(256, 2 * t.routines.size());
  }
  // Numbers are not reused, so a stale handle cannot reach a newer routine.
  std::int64_t id = t.next++;
  t.routines.emplace(id, std::move(routine));
  return id;
}

platform::engine::RoutineHandle ScriptRoutines::Find(std::int64_t handle) {
  auto& r = table().routines;
  auto it = r.find(handle);
  return it == r.end() ? platform::engine::RoutineHandle() : it->second;
}

}  // namespace Vestra::Core
