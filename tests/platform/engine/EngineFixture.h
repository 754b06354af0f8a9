// Shared by the engine tests: a fresh engine per test (a FreshState) and a behaviour that records
// its callbacks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "tests/support/FreshState.h"

namespace platform::engine::testing {

using Journal = std::vector<std::string>;

// Writes "<tag>.<Callback>" into a journal for each callback it receives.
class Recorder : public Behaviour {
 public:
  // The journal is borrowed, so it must outlive the behaviour.
  Recorder(Journal* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  // The entry is written before the hook runs, so it is recorded even when the hook throws or
  // destroys the object.
  void OnCreate() override { Note("Create"); if (onCreate) onCreate(); }
  void OnEnable() override { Note("Enable"); if (onEnable) onEnable(); }
  void OnStart() override { Note("Start"); if (onStart) onStart(); }
  void OnFixedUpdate() override { Note("Fixed"); }
  void OnUpdate() override { Note("Update"); if (onUpdate) onUpdate(); }
  void OnLateUpdate() override { Note("Late"); }
  void OnDisable() override { Note("Disable"); if (onDisable) onDisable(); }
  void OnDestroy() override { Note("Destroy"); if (onDestroy) onDestroy(); }
  void OnFocus(bool f) override { Note(f ? "Focus:1" : "Focus:0"); }
  void OnPause(bool p) override { Note(p ? "Pause:1" : "Pause:0"); }
  void OnQuit() override { Note("Quit"); }
  void OnParentChanged() override { Note("ParentChanged"); }
  void OnChildrenChanged() override { Note("ChildrenChanged"); }

  // Optional hooks, tested before each call because calling an empty std::function throws.
  // AddComponent on an active object runs OnCreate and OnEnable at once, so hooks for those two
  // must be set before the component is added.
  std::function<void()> onCreate, onEnable, onStart, onUpdate, onDisable, onDestroy;

 private:
  void Note(const char* what) { journal_->push_back(tag_ + "." + what); }
  Journal* journal_;
  std::string tag_;
};

// Only OnUpdate, so the journal stays short.
class Ticker : public Behaviour {
 public:
  explicit Ticker(Journal* journal, std::string tag = "T") : journal_(journal), tag_(std::move(tag)) {}
  void OnUpdate() override {
    journal_->push_back(tag_);
    if (onUpdate) onUpdate();
  }
  std::function<void()> onUpdate;

 private:
  Journal* journal_;
  std::string tag_;
};

class EngineTest : public ::testing::Test {
 protected:
  // Takes the journal's entries so far.
  Journal Take() { return std::exchange(journal, {}); }

  ConsoleCapture console;
  Journal journal;
  vestra::test::FreshState fresh;  // last: the world goes before the journal and the capture
};

}  // namespace platform::engine::testing
