// The tree's one callback list: order, tokens and subscriptions, changes during a call, the one
// failure rule (and InvokeOrThrow), callback identity, and use from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vestra/platform/callbacks/CallbackList.h"

using platform::callbacks::Callback;
using platform::callbacks::CallbackList;
using platform::callbacks::Subscription;

namespace {

// Collects what the failure hook is told while it lives, and puts the previous hook back.
class FailureRecorder {
 public:
  FailureRecorder() : previous_(platform::callbacks::SetFailureReport(&Record)) { Seen().clear(); }
  ~FailureRecorder() { platform::callbacks::SetFailureReport(previous_); }
  std::vector<std::string> reports() const {
    std::lock_guard hold(Lock());
    return Seen();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
  }
  static void Record(std::string_view what) {
    std::lock_guard hold(Lock());
    Seen().emplace_back(what);
  }
  platform::callbacks::FailureReport previous_;
};

void Plain(int) {}

}  // namespace

TEST(CallbackList, AddRemoveAndCallOrder) {
  CallbackList<void(int)> list;
  std::vector<std::string> heard;
  EXPECT_FALSE(list);
  list(1);  // no targets: nothing happens
  auto a = list += [&](int v) { heard.push_back("a" + std::to_string(v)); };
  auto b = list += [&](int v) { heard.push_back("b" + std::to_string(v)); };
  list += [&](int v) { heard.push_back("c" + std::to_string(v)); };
  EXPECT_EQ(list.Add(nullptr), 0u);
  list(1);
  EXPECT_TRUE(list -= b);
  EXPECT_FALSE(list -= b);
  list(2);
  EXPECT_TRUE(list -= a);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));
}

TEST(CallbackList, ChangesDuringACallTakeEffectNextCall) {
  CallbackList<void()> list;
  std::vector<std::string> heard;
  CallbackList<void()>::Token second = 0;
  list += [&] {
    heard.push_back("first");
    list -= second;
    list += [&] { heard.push_back("added"); };
  };
  second = list += [&] { heard.push_back("second"); };
  list();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  heard.clear();
  list.Clear();
  list();
  EXPECT_TRUE(heard.empty());
}

// Invoke: a callback that throws (a std::exception or anything else) is reported through the
// hook and the callbacks after it still run; Invoke itself does not throw.
TEST(CallbackList, AFailingCallbackIsReportedAndTheRestStillRun) {
  FailureRecorder recorder;
  CallbackList<void(int)> list;
  std::vector<std::string> heard;
  list += [&](int v) { heard.push_back("first " + std::to_string(v)); };
  list += [&](int) { throw std::runtime_error("listener broke"); };
  list += [&](int) { throw 42; };
  list += [&](int v) { heard.push_back("last " + std::to_string(v)); };
  EXPECT_NO_THROW(list.Invoke(7));
  EXPECT_EQ(heard, (std::vector<std::string>{"first 7", "last 7"}));
  EXPECT_EQ(recorder.reports(), (std::vector<std::string>{"listener broke", "unknown exception"}));
}

// InvokeOrThrow: the first failure ends the call and reaches the caller; nothing is reported.
TEST(CallbackList, InvokeOrThrowStopsAtTheFirstFailure) {
  FailureRecorder recorder;
  CallbackList<void()> list;
  std::vector<std::string> heard;
  list += [&] { heard.push_back("first"); };
  list += [&] { throw std::invalid_argument("stop here"); };
  list += [&] { heard.push_back("after"); };
  EXPECT_THROW(list.InvokeOrThrow(), std::invalid_argument);
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
  EXPECT_TRUE(recorder.reports().empty());
}

TEST(CallbackList, SetFailureReportAnswersThePreviousHook) {
  auto hook = +[](std::string_view) {};
  auto before = platform::callbacks::SetFailureReport(hook);
  EXPECT_EQ(platform::callbacks::SetFailureReport(before), hook);
}

// A Subscription removes its callback when it goes away, also when that happens during a call
// (its owner is gone: the call skips it), and may outlive its list.
TEST(CallbackList, SubscriptionsRemoveTheirCallbackAndMayOutliveTheList) {
  std::vector<std::string> heard;
  Subscription late;
  {
    CallbackList<void(const std::string&)> list;
    Subscription first = list.Subscribe([&](const std::string& s) {
      heard.push_back("first " + s);
      late.Release();
    });
    late = list.Subscribe([&](const std::string& s) { heard.push_back("late " + s); });
    EXPECT_EQ(list.Count(), 2u);
    list.Invoke("a");
    EXPECT_EQ(list.Count(), 1u);
    first = Subscription();
    EXPECT_TRUE(list.Empty());
    list.Invoke("b");
    late = list.Subscribe([&](const std::string& s) { heard.push_back("again " + s); });
    list.Invoke("c");
    Subscription none = list.Subscribe(nullptr);
    EXPECT_EQ(list.Count(), 1u) << "an empty callback is not added";
  }
  late.Release();  // the list is gone: nothing happens
  EXPECT_EQ(heard, (std::vector<std::string>{"first a", "again c"}));
}

// RemoveFirst finds the same callback: copies of one Callback, and callbacks of one plain
// function; never an equal-looking lambda or an empty callback.
TEST(CallbackList, RemoveFirstFindsTheSameCallback) {
  CallbackList<void(int)> list;
  Callback<void(int)> counted = [](int) {};
  Callback<void(int)> copy = counted;
  list.Add(counted);
  list.Add(&Plain);
  list.Add(counted);
  EXPECT_FALSE(list.RemoveFirst(Callback<void(int)>([](int) {})));
  EXPECT_FALSE(list.RemoveFirst(nullptr));
  EXPECT_FALSE(list.RemoveFirst(std::function<void(int)>()));
  EXPECT_TRUE(list.RemoveFirst(copy));
  EXPECT_TRUE(list.RemoveFirst(Callback<void(int)>(&Plain)));
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_TRUE(list.RemoveFirst(counted));
  EXPECT_FALSE(list);
}

// Threads add, remove and invoke at once (the ThreadSanitizer build checks the locking):
// every call reaches the callbacks that stay, and the list ends as it began.
TEST(CallbackList, ThreadsChangeAndInvokeAtOnce) {
  CallbackList<void(int)> list;
  std::atomic<long> sum{0};
  list += [&](int v) { sum += v; };
  std::atomic<bool> stop{false};
  std::vector<std::thread> changers;
  for (int t = 0; t < 3; ++t)
    changers.emplace_back([&] {
      while (!stop) {
        auto token = list.Add([](int) {});
        auto sub = list.Subscribe([](int) {});
        EXPECT_TRUE(list.Remove(token));
      }
    });
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) list.Invoke(1);
    });
  for (auto& t : callers) t.join();
  stop = true;
  for (auto& t : changers) t.join();
  EXPECT_EQ(sum.load(), 4000);
  EXPECT_EQ(list.Count(), 1u);
}
