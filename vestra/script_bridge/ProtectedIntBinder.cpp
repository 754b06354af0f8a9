/*
 * Turns native 32-bit integers into the masked struct that scripts hold boxed, and back. Box masks
 * a value with a fresh key and stores a check computed from the plain bits, the key and the
 * domain's salt; Read unmasks the struct and recomputes that check before it returns the value.
 * Both get the salt through SaltOf, which reads it from the script once per domain and keeps it
 * under a lock.
 */
#include "vestra/script_bridge/ProtectedIntBinder.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace Vestra::Helper {
namespace {

// The same mixing as ProtectedValues in the script.
std::uint64_t Mix(std::uint64_t x) {
  // The shifts and the odd multipliers are each reversible, so two different inputs cannot give
  // the same result.
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}
std::uint64_t Check(std::uint64_t bits, std::uint64_t key, std::uint64_t salt) {
  // With bits and key both 0 the two terms are equal and cancel, so a zero-filled struct passes
  // with any salt and reads as 0.
  return Mix(bits * 0x9E3779B97F4A7C15ULL + key * 0xD6E8FEB86659FD93ULL + salt) ^ Mix(salt);
}
std::uint64_t NextKey() {
  static std::atomic<std::uint64_t> counter{std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::uint64_t x = (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  // A zero key would leave the masked field equal to the plain bits, so another constant replaces
  // it.
  return x == 0 ? 0x5851F42D4C957F2DULL : x;
}

// The salt of a domain, read from the script once (by serial: never reused).
std::uint64_t SaltOf(platform::script::ScriptDomain& domain) {
  static std::mutex lock;
  static std::map<std::uint64_t, std::uint64_t> salts;
  std::lock_guard guard(lock);
  if (auto it = salts.find(domain.Serial()); it != salts.end()) return it->second;
  auto values = domain.FindType("Vestra.Core.ProtectedValues");
  auto field = values ? values->Field("Salt") : std::nullopt;
  if (!field) throw std::logic_error("the script domain has no Vestra.Core.ProtectedValues.Salt");
  std::uint64_t salt = platform::script::Unbox<std::uint64_t>(field->GetValue(nullptr));
  // Stored only after the read has succeeded, so a domain whose lookup threw is tried again on the
  // next call.
  salts[domain.Serial()] = salt;
  return salt;
}

}  // namespace

const std::shared_ptr<ProtectedIntBinder>& ProtectedIntBinder::Instance() {
  static const std::shared_ptr<ProtectedIntBinder> binder = std::make_shared<ProtectedIntBinder>();
  return binder;
}

std::int32_t ProtectedIntBinder::Read(platform::script::ScriptDomain& domain, MonoObject* boxed) const {
  if (boxed == nullptr) throw std::invalid_argument("a ProtectedInt is a value type; null is none");
  Layout l;
  std::memcpy(&l, mono_object_unbox(boxed), sizeof l);
  std::uint64_t bits = l.masked ^ l.key;
  if (Check(bits, l.key, SaltOf(domain)) != l.check)
    throw TamperedValue("The ProtectedInt was changed outside the program: its check does not match its value");
  return std::int32_t(std::uint32_t(bits));
}

MonoObject* ProtectedIntBinder::Box(platform::script::ScriptDomain& domain, std::int32_t value) const {
  auto type = domain.FindType(Type);
  if (!type) throw std::logic_error("the script domain does not know Vestra.Core.ProtectedInt");
  // Going through uint32 avoids sign extension: -1 becomes 0x00000000FFFFFFFF, and Read's casts
  // turn the low 32 bits back into -1.
  std::uint64_t bits = std::uint32_t(value);
  Layout l;
  l.key = NextKey();
  l.masked = bits ^ l.key;
  l.check = Check(bits, l.key, SaltOf(domain));
  domain.MakeCurrent();
  return mono_value_box(domain.Handle(), type->Class(), &l);
}

void RegisterProtectedIntBinder(platform::script::ScriptDomain& domain) {
  auto type = domain.FindType(ProtectedIntBinder::Type);
  if (!type) return;  // a script assembly without the managed API
  domain.RegisterValueTypeBinder(std::string(ProtectedIntBinder::Type), ProtectedIntBinder::Instance());
}

}  // namespace Vestra::Helper
