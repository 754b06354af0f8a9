#include "vestra/platform/script/ScriptWatchdog.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mono/metadata/profiler.h>
#include <mono/metadata/threads.h>
#include <mono/utils/mono-logger.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>
#include <string_view>

#include "vestra/platform/script/internal/MonoHelpers.h"

namespace platform::script {
namespace {

// Polls after which an abort asked for and not thrown is asked for again.
constexpr int kAskAgainAfter = 10;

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

bool IsAbort(MonoObject* exception) {
  return exception != nullptr &&
         std::string_view(mono_class_get_name(mono_object_get_class(exception))) == "ThreadAbortException";
}

// Thread.ResetAbort: the thread may run managed code again. Without a requested abort the
// runtime throws, which is ignored: there is nothing to reset then. Returns whether the call was
// where an abort marked for the thread was raised (the reset then has to be made again).
bool ResetAbort() {
  MonoClass* thread = mono_class_from_name(mono_get_corlib(), "System.Threading", "Thread");
  MonoMethod* reset = thread ? mono_class_get_method_from_name(thread, "ResetAbort", 0) : nullptr;
  if (reset == nullptr) return false;
  MonoObject* failure = nullptr;
  mono_runtime_invoke(reset, nullptr, nullptr, &failure);
  return IsAbort(failure);
}

// Leaves nothing of the watchdog's aborts on the current thread, which is back in native code.
// An abort asked for while the thread was in the runtime's own code (compiling, unwinding, in a
// wait) is only marked: the runtime raises it at its next interruption checkpoint, and until then
// it refuses every new abort of the thread ("already requested"), so a mark left behind would
// swallow the next stretch's interruption. The reset may itself be where the marked abort is
// raised, and then has to be made again; a checkpoint (Thread.Sleep(0) checks on its way back)
// consumes a mark whose abort has been reset.
void ClearAbort() {
  MonoClass* thread = mono_class_from_name(mono_get_corlib(), "System.Threading", "Thread");
  MonoMethod* sleep = nullptr;
  if (thread != nullptr) {
    void* iter = nullptr;
    while (MonoMethod* m = mono_class_get_methods(thread, &iter)) {
      if (std::string_view(mono_method_get_name(m)) != "Sleep") continue;
      MonoMethodSignature* sig = mono_method_signature(m);
      if (mono_signature_get_param_count(sig) != 1) continue;
      void* params = nullptr;
      if (mono_type_get_type(mono_signature_get_params(sig, &params)) == MONO_TYPE_I4) sleep = m;
    }
  }
  if (sleep == nullptr) {
    ResetAbort();
    return;
  }
  for (int round = 0; round < 3; ++round) {
    bool raised = ResetAbort();
    std::int32_t none = 0;
    void* args[] = {&none};
    MonoObject* failure = nullptr;
    mono_runtime_invoke(sleep, nullptr, args, &failure);
    if (!raised && !IsAbort(failure)) return;
  }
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

bool IsScriptFrame(const std::string& klassNamespace, MonoImage* image) {
  return image != mono_get_corlib() && !klassNamespace.starts_with("System") && !klassNamespace.starts_with("Mono") &&
         !klassNamespace.starts_with("Vestra");
}

// "Namespace.Class.Method" of the innermost script frame of the current thread's managed stack.
std::string InnermostScriptFrame() {
  std::string found;
  mono_stack_walk_no_il(
      [](MonoMethod* method, int32_t, int32_t, mono_bool managed, void* data) -> mono_bool {
        if (!managed || method == nullptr) return false;
        MonoClass* klass = mono_method_get_class(method);
        const char* ns = mono_class_get_namespace(klass);
        if (!IsScriptFrame(ns ? ns : "", mono_class_get_image(klass))) return false;
        *static_cast<std::string*>(data) = detail::ClassFullName(klass) + "." + mono_method_get_name(method);
        return true;
      },
      &found);
  return found;
}

// The abort the watchdog asked for, taken on the main thread when the runtime throws it.
//
// The runtime's abort is sticky: it is raised again at the end of every catch block until the
// thread resets it, and one that reaches the bottom of the managed stack at the runtime's native
// entry point (the unmanaged thunks that the frame loop calls through) ends the thread. So the
// abort is reset as soon as it is thrown, where the script was interrupted: from then on it
// unwinds the scripts as any other exception does (their catch blocks may take it, and the
// watchdog interrupts again when the call still runs).
//
// The runtime refuses to abort a thread whose abort is still requested (it drops the request
// silently), so the watchdog asks again at once only when every abort it asked for has been
// thrown and reset (`taken` catches up with `asked` after the reset), and otherwise after a while
// (kAskAgainAfter polls): a request the runtime dropped for a reason of its own is then made
// again, and one made while an abort is still requested is dropped again, harmlessly.
struct AbortTaking {
  std::atomic<std::uint64_t> asked{0};  // requests made
  std::atomic<std::uint64_t> taken{0};  // requests up to this one were thrown and reset
  std::atomic<bool> inside{false};      // the main thread is in a stretch
  bool Outstanding() const { return asked.load() != taken.load(); }
  std::thread::id thread;             // the main thread
  std::mutex lock;
  std::string method;  // where it was thrown
};
AbortTaking& taking() {
  static auto* t = new AbortTaking;  // never destroyed: the runtime may throw on the way out
  return *t;
}

void OnThrow(MonoProfiler*, MonoObject* exception) {
  AbortTaking& t = taking();
  static thread_local bool resetting = false;  // the reset below runs managed code, which may throw
  const std::uint64_t asked = t.asked.load();
  if (resetting || asked == t.taken.load() || std::this_thread::get_id() != t.thread || !IsAbort(exception)) return;
  std::string method = InnermostScriptFrame();
  {
    std::lock_guard guard(t.lock);
    if (!method.empty()) t.method = std::move(method);
  }
  resetting = true;
  for (int round = 0; round < 3 && ResetAbort(); ++round) {
  }
  resetting = false;
  t.taken = asked;  // a request made meanwhile stays outstanding
}

// The interpreter of this runtime version counts a finally block as entered again each time a
// loop at the block's first instruction comes back to it, and past 255 fails an assertion of its
// own ("threads.c ... ABORT_PROT_BLOCK_BITS"), which ends the process with the runtime's crash
// report. That script call would never have returned: on the main thread within a stretch the
// thread is held there instead, and the watchdog deals with it as with any call that keeps
// running (it interrupts, the grace runs out, `stuck` ends the process).
bool IsEndlessFinally(std::string_view message) {
  return message.find("Assertion at ") != std::string_view::npos &&
         message.find("ABORT_PROT_BLOCK_BITS") != std::string_view::npos;
}

// The runtime's log lines, written as its own writer does (standard output, "domain: message"),
// and its fatal errors end the process as they would have, except the one above.
void OnRuntimeLog(const char* domain, const char* level, const char* message, mono_bool fatal, void*) {
  const bool error = fatal || std::string_view(level ? level : "") == "error";
  AbortTaking& t = taking();
  if (error && IsEndlessFinally(message ? message : "") && t.inside.load() && std::this_thread::get_id() == t.thread) {
    for (;;) ::pause();  // signals (the runtime's suspension for collections) come and go
  }
  std::fprintf(stdout, "%s%s%s\n", domain ? domain : "", domain ? ": " : "", message ? message : "");
  std::fflush(stdout);
  if (error) std::abort();
}

void InstallThrowCallback() {
  static const bool installed = [] {
    MonoProfilerHandle handle = mono_profiler_create(nullptr);
    mono_profiler_set_exception_throw_callback(handle, &OnThrow);
    mono_trace_set_log_handler(&OnRuntimeLog, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

ScriptWatchdog::ScriptWatchdog(Verdict verdict, Stuck stuck, Clock::duration grace, Clock::duration poll)
    : verdict_(std::move(verdict)), stuck_(std::move(stuck)), grace_(grace), poll_(poll),
      mainThread_(mono_gchandle_new(reinterpret_cast<MonoObject*>(mono_thread_current()), false)), thread_() {
  InstallThrowCallback();
  taking().thread = std::this_thread::get_id();
  thread_ = std::thread([this] { Watch(); });
}

ScriptWatchdog::~ScriptWatchdog() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (stopper_.joinable()) stopper_.join();  // the main thread is here, so the request has returned
  mono_gchandle_free(mainThread_);
}

void ScriptWatchdog::Enter() {
  {
    std::lock_guard guard(lock_);
    inside_ = true;
    entered_ = Clock::now();
    ++stretch_;
  }
  taking().inside = true;
  wake_.notify_all();
}

std::optional<ScriptWatchdog::Interruption> ScriptWatchdog::Leave() {
  std::optional<Interruption> hit;
  {
    taking().inside = false;
    std::unique_lock guard(lock_);
    inside_ = false;
    wake_.wait(guard, [this] { return !aborting_; });
    hit = std::move(fired_);
    fired_.reset();
  }
  wake_.notify_all();
  if (hit) {
    AbortTaking& t = taking();
    const bool thrown = !t.Outstanding();
    t.taken = t.asked.load();  // the watchdog asks no more: Leave takes what is left
    {
      std::lock_guard lock(t.lock);
      hit->method = std::exchange(t.method, {});
    }
    // Asked for while the thread was in native code and never thrown: it would be thrown at the
    // next script call. The trace of a pending abort names where it was raised, if it was.
    MonoObject* abort = thrown ? nullptr : PendingAbort();  // a local: the collector scans this stack
    ClearAbort();
    detail::KeepLoaded(mono_domain_get());
    if (abort != nullptr && hit->method.empty()) {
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
    // Interrupts, and again at every poll while the stretch runs on with the abort taken (a
    // script that caught it), or after kAskAgainAfter polls while it is not thrown; the grace
    // counts from the first interruption.
    const Clock::time_point giveUp = Clock::now() + grace_;
    bool ended = false;
    int unthrown = 0;  // polls since the last request, while it is outstanding
    while (!ended) {
      const bool outstanding = taking().Outstanding();
      if (outstanding) ++unthrown;
      if (!aborting_ && (!outstanding || unthrown > kAskAgainAfter)) {
        unthrown = 0;
        aborting_ = true;
        ++taking().asked;
        if (stopper_.joinable()) stopper_.join();  // done: aborting_ was cleared
        // The runtime's own abort: it stops the main thread where it is and raises the exception
        // there (at once in managed code, at its next return to managed code from native code).
        // On a thread of its own, attached for the request: it suspends the main thread and
        // waits for that, and the grace must run out even if it never returned.
        stopper_ = std::thread([this] {
          MonoThread* self = mono_thread_attach(mono_get_root_domain());
          mono_thread_stop(reinterpret_cast<MonoThread*>(mono_gchandle_get_target(mainThread_)));
          mono_thread_detach(self);
          std::lock_guard lock(lock_);
          aborting_ = false;
          wake_.notify_all();
        });
      }
      ended = wake_.wait_for(guard, std::min<Clock::duration>(poll_, giveUp - Clock::now()),
                             [&] { return quit_ || stretch_ != stretch || !inside_; });
      if (!ended && Clock::now() >= giveUp) {
        Interruption known = *fired_;
        guard.unlock();
        stuck_(known);
        guard.lock();
        ended = true;
      }
    }
  }
}

}  // namespace platform::script
