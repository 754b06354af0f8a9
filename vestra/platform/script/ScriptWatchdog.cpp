#include "vestra/platform/script/ScriptWatchdog.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <sstream>
#include <string_view>

#include "vestra/platform/script/internal/MonoHelpers.h"

namespace platform::script {
namespace {

// The abort that the runtime keeps on the current thread until it is reset (the thread's
// internal record holds it; it stays reachable after the exception left managed code).
MonoObject* PendingAbort() {
  MonoObject* thread = reinterpret_cast<MonoObject*>(mono_thread_current());
  if (thread == nullptr) return nullptr;
  MonoClassField* internalField = mono_class_get_field_from_name(mono_object_get_class(thread), "internal_thread");
  if (internalField == nullptr) return nullptr;
  MonoObject* internal = nullptr;
  mono_field_get_value(thread, internalField, &internal);
  if (internal == nullptr) return nullptr;
  MonoClassField* abortField = mono_class_get_field_from_name(mono_object_get_class(internal), "abort_exc");
  if (abortField == nullptr) return nullptr;
  MonoObject* abort = nullptr;
  mono_field_get_value(internal, abortField, &abort);
  return abort;
}

// Thread.ResetAbort: the thread may run managed code again. Without a requested abort the
// runtime throws, which is ignored: there is nothing to reset then.
void ResetAbort() {
  MonoClass* thread = mono_class_from_name(mono_get_corlib(), "System.Threading", "Thread");
  MonoMethod* reset = thread ? mono_class_get_method_from_name(thread, "ResetAbort", 0) : nullptr;
  if (reset == nullptr) return;
  MonoObject* failure = nullptr;
  mono_runtime_invoke(reset, nullptr, nullptr, &failure);
}

// The innermost frame of a managed trace that belongs to neither the base library nor the
// managed API: "  at Game.Hostile.OnUpdate () [0x00000] in Hostile.cs:5" gives
// "Game.Hostile.OnUpdate".
std::string InnermostScriptMethod(const std::string& trace) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::string_view text = line;
    size_t at = text.find("at ");
    if (at == std::string_view::npos || text.substr(0, at).find_first_not_of(' ') != std::string_view::npos) continue;
    text.remove_prefix(at + 3);
    text = text.substr(0, text.find_first_of(" ("));
    if (text.empty() || text.starts_with("System.") || text.starts_with("Mono.") || text.starts_with("Vestra.") ||
        text.starts_with("(wrapper") || text.starts_with("<"))
      continue;
    return std::string(text);
  }
  return {};
}

}  // namespace

ScriptWatchdog::ScriptWatchdog(Verdict verdict, Stuck stuck, Clock::duration grace, Clock::duration poll)
    : verdict_(std::move(verdict)), stuck_(std::move(stuck)), grace_(grace), poll_(poll),
      mainThread_(mono_thread_current()), thread_([this] { Watch(); }) {}

ScriptWatchdog::~ScriptWatchdog() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ScriptWatchdog::Enter() {
  {
    std::lock_guard guard(lock_);
    inside_ = true;
    entered_ = Clock::now();
    ++stretch_;
  }
  wake_.notify_all();
}

std::optional<ScriptWatchdog::Interruption> ScriptWatchdog::Leave() {
  std::optional<Interruption> hit;
  {
    std::unique_lock guard(lock_);
    inside_ = false;
    wake_.wait(guard, [this] { return !aborting_; });
    hit = std::move(fired_);
    fired_.reset();
  }
  wake_.notify_all();
  if (hit) {
    MonoObject* abort = PendingAbort();  // a local: the collector scans this stack
    ResetAbort();
    if (abort != nullptr) {
      MonoObject* failure = nullptr;
      MonoString* text = mono_object_to_string(abort, &failure);
      if (failure == nullptr && text != nullptr) hit->method = InnermostScriptMethod(detail::Utf8(text));
    }
  }
  return hit;
}

void ScriptWatchdog::Watch() {
  std::unique_lock guard(lock_);
  while (!quit_) {
    if (!inside_ || fired_) {
      wake_.wait(guard, [this] { return quit_ || (inside_ && !fired_); });
      continue;
    }
    const std::uint64_t stretch = stretch_;
    wake_.wait_for(guard, poll_, [&] { return quit_ || !inside_ || stretch_ != stretch; });
    if (quit_ || !inside_ || stretch_ != stretch) continue;
    const Clock::duration running = Clock::now() - entered_;
    guard.unlock();
    const int reason = verdict_(running);
    guard.lock();
    if (reason == 0 || quit_ || !inside_ || stretch_ != stretch) continue;

    fired_ = Interruption{reason, running, {}};
    aborting_ = true;
    guard.unlock();
    // The runtime's own abort: it suspends the main thread where it is and raises the exception
    // there (at once in managed code, at its next return to managed code from native code).
    MonoThread* self = mono_thread_attach(mono_get_root_domain());
    mono_thread_stop(static_cast<MonoThread*>(mainThread_));
    mono_thread_detach(self);
    guard.lock();
    aborting_ = false;
    wake_.notify_all();
    if (!wake_.wait_for(guard, grace_, [&] { return quit_ || stretch_ != stretch || !inside_; })) {
      Interruption known = *fired_;
      guard.unlock();
      stuck_(known);
      guard.lock();
    }
  }
}

}  // namespace platform::script
