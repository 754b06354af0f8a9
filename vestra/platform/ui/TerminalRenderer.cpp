#include "vestra/platform/ui/TerminalRenderer.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/RichText.h"
#include "vestra/platform/engine/SceneObject.h"

namespace platform::ui {

namespace {

std::atomic<bool> signalled{false};

void OnInterrupt(int) { signalled = true; }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// The button index an answer names, -1 when none.
int AnswerIndex(const std::string& answer) {
  std::string a = Lower(answer);
  if (a == "ok" || a == "yes" || a == "y") return 0;
  if (a == "no" || a == "n") return 1;
  if (a.size() == 1 && a[0] >= '1' && a[0] <= '9') return a[0] - '1';
  return -1;
}

std::string Json(const nlohmann::json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ObjectName(const engine::Component& c) {
  const engine::SceneObject* o = c.sceneObject();
  return o ? o->name() : std::string();
}

// "ETA 0:07", "ETA 1:02:03".
std::string EtaText(double seconds) {
  long s = long(std::ceil(seconds));
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "ETA %ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "ETA %ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

struct TerminalRenderer::SavedTerminal {
  termios attributes{};
};

struct TerminalRenderer::SavedSignals {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

TerminalRenderer::Mode TerminalRenderer::StandardMode() {
  const char* term = std::getenv("TERM");
  if (isatty(0) && isatty(1) && !(term && std::strcmp(term, "dumb") == 0)) return Mode::Terminal;
  return Mode::Lines;
}

bool TerminalRenderer::IsValidAnswer(const std::string& answer) { return AnswerIndex(answer) >= 0; }

TerminalRenderer::TerminalRenderer(Options options) : options_(std::move(options)) {
  RegisterTypes();
  // Ctrl-C and SIGTERM stop the engine at the next frame instead of killing the process, so the
  // caller can stop cleanly (interrupted() says it happened).
  signalled = false;
  signals_ = std::make_unique<SavedSignals>();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &signals_->interrupt);
  sigaction(SIGTERM, &action, &signals_->terminate);

  if (options_.mode != Mode::Terminal) {
    changesSubscription_ = Text::changed.Subscribe([this](const Text& t) {
      changes_.push_back({engine::Ref<Text>(const_cast<Text*>(&t)), t.text});
    });
    if (options_.mode == Mode::Json) {
      slidersSubscription_ = Slider::changed.Subscribe([this](const Slider& s) {
        changes_.push_back({{}, {}, engine::Ref<Slider>(const_cast<Slider*>(&s)), s.normalizedValue()});
      });
      // The console as events; the plain echo would break the format.
      auto lock = outputLock_;
      const int fd = options_.outputFd;
      sink_ = engine::Console::AddSink([lock, fd](const engine::LogEntry& entry) {
        std::string line = Json({{"event", "log"},
                                 {"level", Lower(engine::LogLevelName(entry.level))},
                                 {"text", entry.text}}) +
                           "\n";
        std::lock_guard<std::mutex> guard(*lock);
        std::string_view rest = line;
        while (!rest.empty()) {
          ssize_t n = ::write(fd, rest.data(), rest.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return;
          rest.remove_prefix(size_t(n));
        }
      });
      previousEcho_ = engine::Console::SetEcho(false);
    }
    return;
  }
  saved_ = std::make_unique<SavedTerminal>();
  if (tcgetattr(options_.inputFd, &saved_->attributes) == 0) {
    termios raw = saved_->attributes;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    rawMode_ = tcsetattr(options_.inputFd, TCSANOW, &raw) == 0;
  }
  // The console goes to the log pane instead of the screen.
  logLock_ = std::make_shared<std::mutex>();
  log_ = std::make_shared<std::deque<std::string>>();
  auto lock = logLock_;
  auto log = log_;
  auto filter = options_.logFilter;
  auto shape = options_.logShape;
  const size_t keep = size_t(std::max(options_.logLines, 0));
  sink_ = engine::Console::AddSink([lock, log, keep, filter, shape](const engine::LogEntry& entry) {
    if (filter && !filter(entry)) return;
    std::lock_guard<std::mutex> guard(*lock);
    std::string text = engine::StripRichText(shape ? shape(entry) : entry.text);
    if (entry.level != engine::LogLevel::Message) text = std::string(engine::LogLevelName(entry.level)) + ": " + text;
    // One pane line per line of the entry: a script line and its trace are not run together.
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      for (char& c : line)
        if (c == '\r' || c == '\t') c = ' ';
      if (!line.empty()) log->push_back(std::move(line));
      start = end + 1;
    }
    while (log->size() > keep) log->pop_front();
  });
  previousEcho_ = engine::Console::SetEcho(false);
  Write("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");  // alternate screen, no cursor
}

TerminalRenderer::~TerminalRenderer() {
  sigaction(SIGINT, &signals_->interrupt, nullptr);
  sigaction(SIGTERM, &signals_->terminate, nullptr);
  if (sink_ >= 0) engine::Console::RemoveSink(sink_);
  if (options_.mode == Mode::Json) engine::Console::SetEcho(previousEcho_);
  if (options_.mode != Mode::Terminal) return;
  Write("\x1b[?25h\x1b[?1049l");
  // What the screen showed last stays in the scroll-back of the main screen.
  std::string summary;
  for (const std::string& line : drawnCanvases_)
    if (!line.empty()) summary += line + "\n";
  Write(summary);
  engine::Console::SetEcho(previousEcho_);
  if (rawMode_) tcsetattr(options_.inputFd, TCSANOW, &saved_->attributes);
}

void TerminalRenderer::Write(std::string_view text) {
  std::lock_guard<std::mutex> guard(*outputLock_);
  while (!text.empty()) {
    ssize_t n = ::write(options_.outputFd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

void TerminalRenderer::WriteLine(const std::string& text) { Write(text + "\n"); }

void TerminalRenderer::Emit(const std::string& jsonObject) {
  if (options_.mode == Mode::Json) WriteLine(jsonObject);
}

int TerminalRenderer::Width() const {
  winsize ws{};
  if (ioctl(options_.outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool TerminalRenderer::Press(int key) {
  Screen screen = Screen::Capture();
  Button* button = screen.ButtonForKey(key);
  if (!button) return false;
  button->Click();
  return true;
}

void TerminalRenderer::ReadKeys() {
  for (;;) {
    pollfd p{options_.inputFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char buffer[64];
    ssize_t n = ::read(options_.inputFd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      int key = uint8_t(buffer[i]);
      if (key == kKeyEscape && i + 1 < n && (buffer[i + 1] == '[' || buffer[i + 1] == 'O')) {
        // An escape sequence (arrows, function keys): skipped whole.
        i += 2;
        while (i < n && !(buffer[i] >= '@' && buffer[i] <= '~')) ++i;
        continue;
      }
      if (key == '\n') key = kKeyEnter;
      Press(key);
    }
  }
}

bool TerminalRenderer::InterruptPending() { return signalled.load(); }

void TerminalRenderer::Frame() {
  if (signalled.exchange(false)) {
    interrupted_ = true;
    engine::Engine::Quit();
  }
  if (options_.mode == Mode::Terminal) {
    ReadKeys();
    DrawTerminal(Screen::Capture());
    return;
  }
  AnswerPrompts();
  PrintLines(Screen::Capture());
}

// Lines and Json: the boxes that appeared last frame get their answers.
void TerminalRenderer::AnswerPrompts() {
  if (toAnswer_.empty()) return;
  Screen screen = Screen::Capture();
  std::vector<int64_t> pending = std::move(toAnswer_);
  toAnswer_.clear();
  for (int64_t id : pending) {
    for (const ScreenCanvas& c : screen.canvases) {
      if (c.id != id || !c.modal) continue;
      std::string answer = options_.answers.empty() ? "no"
                           : nextAnswer_ < options_.answers.size() ? options_.answers[nextAnswer_++]
                                                                   : options_.answers.back();
      std::vector<ScreenButton> buttons = c.Buttons();
      int index = AnswerIndex(answer);
      if (index < 0 || size_t(index) >= buttons.size()) index = int(buttons.size()) - 1;
      if (index < 0 || !buttons[size_t(index)].button) break;
      const std::string& label = buttons[size_t(index)].label;
      WriteLine(options_.mode == Mode::Json ? Json({{"event", "answer"}, {"button", label}}) : "> " + label);
      shownModals_.erase(id);  // a box shown again counts as new
      buttons[size_t(index)].button->Click();
      break;
    }
  }
}

void TerminalRenderer::PrintLines(const Screen& screen) {
  const bool json = options_.mode == Mode::Json;
  auto print = [&](int64_t source, const std::string& object, const std::string& text) {
    auto it = printed_.find(source);
    if (it != printed_.end() && it->second == text) return;
    printed_[source] = text;
    if (!json && (!options_.showTexts || (options_.textFilter && !options_.textFilter(object, text)))) return;
    WriteLine(json ? Json({{"event", "text"}, {"object", object}, {"text", text}}) : text);
  };
  // Texts set since the last frame, in order, on canvases that are not message boxes.
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  for (const Change& change : changes) {
    if (Slider* slider = change.slider.Get()) {
      const engine::SceneObject* o = slider->sceneObject();
      if (!o || !o->activeInHierarchy()) continue;
      // Whole percent steps and the two ends: a copy reports every frame.
      const float v = std::round(change.value * 100.0f) / 100.0f;
      auto it = printedProgress_.find(o->instanceId());
      if (it != printedProgress_.end() && it->second == v) continue;
      printedProgress_[o->instanceId()] = v;
      nlohmann::json event = {{"event", "progress"}, {"object", o->name()}, {"value", v}};
      if (options_.progressFields)
        for (const auto& [name, number] : options_.progressFields()) {
          // Whole numbers (bytes, seconds) as integers.
          if (std::floor(number) == number && std::fabs(number) < 9e15) event[name] = int64_t(number);
          else event[name] = number;
        }
      WriteLine(Json(event));
      continue;
    }
    Text* t = change.element.Get();
    if (!t || !t->sceneObject()) continue;
    std::string text = engine::StripRichText(change.text);
    if (text.empty()) continue;
    Canvas* canvas = t->sceneObject()->GetComponentInParent<Canvas>();
    if (!canvas || canvas->modal || !canvas->sceneObject()->activeInHierarchy()) continue;
    print(t->sceneObject()->instanceId(), ObjectName(*t), text);
  }
  std::set<int64_t> modals;
  for (const ScreenCanvas& c : screen.canvases) {
    if (c.modal) {
      modals.insert(c.id);
      if (shownModals_.count(c.id)) continue;
      std::vector<std::string> texts = c.Texts();
      std::vector<ScreenButton> buttons = c.Buttons();
      if (json) {
        nlohmann::json labels = nlohmann::json::array();
        for (const ScreenButton& b : buttons) labels.push_back(b.label);
        std::string content;
        for (size_t i = 1; i < texts.size(); ++i) content += (i > 1 ? " " : "") + texts[i];
        WriteLine(Json({{"event", "prompt"},
                        {"title", texts.empty() ? std::string() : texts[0]},
                        {"text", content},
                        {"buttons", labels}}));
      } else {
        std::string line;
        for (size_t i = 0; i < texts.size(); ++i) line += i == 0 ? texts[i] + ":" : " " + texts[i];
        for (const ScreenButton& b : buttons) line += " [" + std::string(1, char(b.key ? b.key : '?')) + "] " + b.label;
        WriteLine(line);
      }
      toAnswer_.push_back(c.id);
      continue;
    }
    for (const ScreenItem& item : c.items) {
      if (item.kind != ScreenItem::Kind::Text) continue;
      print(item.source, item.object, item.text);
    }
  }
  shownModals_ = std::move(modals);
}

Screen::BarNotes TerminalRenderer::EstimateBars(const Screen& screen) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  Screen::BarNotes notes;
  std::map<int64_t, BarTrack> seen;
  for (const ScreenCanvas& c : screen.canvases) {
    for (const ScreenItem& item : c.items) {
      if (item.kind != ScreenItem::Kind::Bar) continue;
      auto it = bars_.find(item.source);
      BarTrack track = it == bars_.end() ? BarTrack{now, item.value, item.value} : it->second;
      // A bar that went back (a new phase) is measured afresh.
      if (item.value + 1e-6f < track.last) track = BarTrack{now, item.value, item.value};
      track.last = item.value;
      seen[item.source] = track;
      const double elapsed = std::chrono::duration<double>(now - track.since).count();
      const double done = double(item.value) - double(track.from);
      if (item.value < 1.0f && elapsed >= 1.0 && done > 0) notes[item.source] = EtaText((1.0 - item.value) * elapsed / done);
    }
  }
  bars_ = std::move(seen);
  return notes;
}

void TerminalRenderer::DrawTerminal(const Screen& screen) {
  const int width = Width();
  std::vector<std::string> lines = screen.Render(width, EstimateBars(screen));
  drawnCanvases_ = lines;
  if (log_ && options_.logLines > 0) {
    std::deque<std::string> log;
    {
      std::lock_guard<std::mutex> guard(*logLock_);
      log = *log_;
    }
    lines.emplace_back();
    lines.push_back(FitWidth(" -- log " + std::string(size_t(std::max(0, width - 9)), '-'), width));
    for (const std::string& l : log) lines.push_back(FitWidth(" " + l, width));
  }
  if (lines == drawn_ && width == drawnWidth_) return;
  // After a resize the terminal has reflowed the old drawing: start from a clear screen.
  std::string out = width == drawnWidth_ ? "\x1b[H" : "\x1b[H\x1b[2J";
  drawn_ = lines;
  drawnWidth_ = width;
  for (const std::string& l : lines) out += l + "\x1b[K\r\n";
  out += "\x1b[J";
  Write(out);
}

}  // namespace platform::ui
