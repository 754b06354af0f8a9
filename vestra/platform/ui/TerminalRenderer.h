// The terminal the player draws on: the active canvases (Screen.h), the last console lines, and
// keys mapped to buttons.
//
//   TerminalRenderer renderer({.mode = TerminalRenderer::StandardMode()});
//   while (Engine::IsRunning()) { Engine::Frame(); renderer.Frame(); ... }
//
// Three modes:
// - Terminal (standard input and output are a terminal): the screen is drawn full-screen in the
//   terminal's alternate buffer whenever it changes, at the terminal's width (a resize redraws
//   it whole); a progress bar that moves shows its ETA. Keys are read without echo. The
//   console's own echo is switched off while the renderer lives and its last lines (those
//   `logFilter` lets through, without rich-text tags) are drawn below the canvases instead.
//   A multi-line entry is several lines of the pane.
//   Digits, hot keys, Enter and Escape press buttons (Screen::ButtonForKey). When the renderer
//   goes away the terminal is restored and the last drawing of the canvases is printed on the
//   main screen, so it stays in the scroll-back.
// - Lines (pipes, CI): every text of a canvas is printed once each time it changes (every
//   Text::SetText in order, also several within one frame; other changes when seen), without
//   rich-text tags; a modal canvas (a message box) is printed as one line when it appears,
//   "NOTICE: <texts> [1] Retry [2] Quit", and answered on the next frame from `answers`, in
//   order, the last one repeated: "ok" (or "1") its first button, "no" (or "2") its second,
//   "3".."9" the others. The answer is printed as "> <label>". The console keeps its echo.
// - Json: Lines as one JSON object per line, and the console too (its echo is off):
//     {"event":"text","object":"ProgressText","text":"Getting version information..."}
//     {"event":"progress","object":"ProgressBar","value":0.5}     (steps of 1% and the ends;
//                                                                  progressFields add numbers)
//     {"event":"prompt","title":"NOTICE","text":"...","buttons":["Retry","Quit"]}
//     {"event":"answer","button":"Retry"}
//     {"event":"log","level":"warning","text":"..."}             (the exact text, tags included)
//   Screen events are written at the next Frame, in the order they happened; console events at
//   once. Emit() adds events of the caller's own, on the same output.
// In every mode Ctrl-C (SIGINT) and SIGTERM quit the engine at the next Frame instead of killing
// the process; interrupted() then says so. The previous handlers return with the renderer.
// Main thread only (Json's console events may come from any thread; output is locked).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Event.h"
#include "vestra/platform/ui/Screen.h"

namespace platform::ui {

class TerminalRenderer {
 public:
  enum class Mode { Terminal, Lines, Json };
  struct Options {
    Mode mode = Mode::Lines;
    std::vector<std::string> answers{};  // Lines and Json; empty means "no"
    int inputFd = 0;
    int outputFd = 1;
    int logLines = 8;                  // Terminal mode: console lines shown below the canvases
    // Terminal mode: which console entries the log pane shows; none: all.
    std::function<bool(const engine::LogEntry&)> logFilter{};
    // Terminal mode: the text the pane shows for an entry (none: its own); each of its lines is
    // a line of the pane.
    std::function<std::string(const engine::LogEntry&)> logShape{};
    // Lines mode: whether the canvases' texts are printed (prompts and answers always are), and
    // which (object name, text) are; none: all.
    bool showTexts = true;
    std::function<bool(const std::string& object, const std::string& text)> textFilter{};
    // Json mode: numeric fields added to every progress event ("bytes", "total", ...).
    std::function<std::vector<std::pair<std::string, double>>()> progressFields{};
  };

  // Terminal when standard input and output both are terminals (and TERM is not "dumb").
  static Mode StandardMode();
  // True when `answer` is one that Lines mode understands.
  static bool IsValidAnswer(const std::string& answer);

  explicit TerminalRenderer(Options options);
  ~TerminalRenderer();
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Once per engine frame, after it: reads keys (Terminal) or answers prompts (Lines, Json),
  // then draws what changed.
  void Frame();
  // Presses the button that `key` maps to now; false when none.
  bool Press(int key);
  // Json mode: writes one event (a JSON object's text, without the line end). Other modes: nothing.
  void Emit(const std::string& jsonObject);

  Mode mode() const { return options_.mode; }
  // Whether Ctrl-C or SIGTERM stopped the engine during this renderer's life.
  bool interrupted() const { return interrupted_; }
  // Whether Ctrl-C or SIGTERM came and the next Frame has not taken it yet. Safe from any thread
  // (a watchdog asks while the main thread is busy).
  static bool InterruptPending();
  // Terminal mode: the last drawing, one string per row.
  const std::vector<std::string>& lastDrawing() const { return drawn_; }

 private:
  void ReadKeys();
  void DrawTerminal(const Screen& screen);
  void AnswerPrompts();
  void PrintLines(const Screen& screen);
  Screen::BarNotes EstimateBars(const Screen& screen);
  void Write(std::string_view text);
  void WriteLine(const std::string& text);  // Lines: the text; Json: already an object
  int Width() const;

  Options options_;
  struct SavedSignals;
  std::unique_ptr<SavedSignals> signals_;
  bool interrupted_ = false;
  size_t nextAnswer_ = 0;
  std::shared_ptr<std::mutex> outputLock_ = std::make_shared<std::mutex>();
  // Lines and Json: the text last printed per canvas item, the modal canvases seen last frame
  // and those waiting for an answer.
  std::map<int64_t, std::string> printed_;
  struct Change {
    engine::Ref<Text> element;
    std::string text;
    engine::Ref<Slider> slider{};  // Json: a progress change instead
    float value = 0;
  };
  std::vector<Change> changes_;
  engine::Subscription changesSubscription_;
  engine::Subscription slidersSubscription_;
  std::map<int64_t, float> printedProgress_;  // Json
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
  std::vector<std::string> drawnCanvases_;  // drawn_ without the log pane
  int drawnWidth_ = 0;
  struct BarTrack {
    std::chrono::steady_clock::time_point since;
    float from = 0;
    float last = 0;
  };
  std::map<int64_t, BarTrack> bars_;
};

}  // namespace platform::ui
