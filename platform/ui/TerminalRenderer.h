// The terminal the player draws on: the active canvases (Screen.h), the last console lines, and
// keys mapped to buttons.
//
//   TerminalRenderer renderer({.mode = TerminalRenderer::StandardMode()});
//   while (Engine::IsRunning()) { Engine::Frame(); renderer.Frame(); ... }
//
// Two modes:
// - Terminal (standard input and output are a terminal): the screen is drawn full-screen in the
//   terminal's alternate buffer whenever it changes; keys are read without echo. The console's
//   own echo is switched off while the renderer lives and its last lines are drawn below the
//   canvases instead. Digits, hot keys, Enter and Escape press buttons (Screen::ButtonForKey);
//   Ctrl-C quits the engine. The terminal is restored when the renderer goes away.
// - Lines (pipes, CI): every text of a canvas is printed once each time it changes (every
//   Text::SetText in order, also several within one frame; other changes when seen); a modal
//   canvas (a message box) is printed as one line when it appears, "NOTICE: <texts> [1] Retry
//   [2] Quit", and answered on the next frame from `answers`, in order, the last one repeated:
//   "ok" (or "1") its first button, "no" (or "2") its second, "3".."9" the others. The answer is
//   printed as "> <label>". The console keeps its echo.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

class TerminalRenderer {
 public:
  enum class Mode { Terminal, Lines };
  struct Options {
    Mode mode = Mode::Lines;
    std::vector<std::string> answers;  // Lines mode; empty means "no"
    int inputFd = 0;
    int outputFd = 1;
    int logLines = 8;                  // Terminal mode: console lines shown below the canvases
  };

  // Terminal when standard input and output both are terminals (and TERM is not "dumb").
  static Mode StandardMode();
  // True when `answer` is one that Lines mode understands.
  static bool IsValidAnswer(const std::string& answer);

  explicit TerminalRenderer(Options options);
  ~TerminalRenderer();
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Once per engine frame, after it: reads keys (Terminal) or answers prompts (Lines), then
  // draws what changed.
  void Frame();
  // Presses the button that `key` maps to now; false when none.
  bool Press(int key);

  Mode mode() const { return options_.mode; }
  // Terminal mode: the last drawing, one string per row.
  const std::vector<std::string>& lastDrawing() const { return drawn_; }

 private:
  void ReadKeys();
  void DrawTerminal(const Screen& screen);
  void PrintLines(const Screen& screen);
  void Write(std::string_view text);
  int Width() const;

  Options options_;
  size_t nextAnswer_ = 0;
  // Lines mode: the text last printed per canvas item, the modal canvases seen last frame and
  // those waiting for an answer.
  std::map<int64_t, std::string> printed_;
  struct Change {
    engine::Ref<Text> element;
    std::string text;
  };
  std::vector<Change> changes_;
  engine::Subscription changesSubscription_;
  std::set<int64_t> shownModals_;
  std::vector<int64_t> toAnswer_;
  // Terminal mode.
  bool rawMode_ = false;
  struct SavedTerminal;
  std::unique_ptr<SavedTerminal> saved_;
  bool previousEcho_ = true;
  int sink_ = -1;
  std::shared_ptr<std::mutex> logLock_;
  std::shared_ptr<std::deque<std::string>> log_;
  std::vector<std::string> drawn_;
};

}  // namespace platform::ui
