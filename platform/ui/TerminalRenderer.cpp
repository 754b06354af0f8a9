#include "platform/ui/TerminalRenderer.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/engine/Console.h"
#include "platform/engine/Engine.h"

namespace platform::ui {

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// The button index an answer names, -1 when none.
int AnswerIndex(const std::string& answer) {
  // Digits count from 1, so "3" is index 2; "0" and "10" name nothing and give -1.
  std::string a = Lower(answer);
  if (a == "ok" || a == "yes" || a == "y") return 0;
  if (a == "no" || a == "n") return 1;
  if (a.size() == 1 && a[0] >= '1' && a[0] <= '9') return a[0] - '1';
  return -1;
}

}  // namespace

struct TerminalRenderer::SavedTerminal {
  termios attributes{};
  struct sigaction interrupt {};
};

TerminalRenderer::Mode TerminalRenderer::StandardMode() {
  // Both standard input and output must be terminals. TERM=dumb falls back to Lines, since such a
  // terminal does not act on escape sequences; an unset TERM does not.
  const char* term = std::getenv("TERM");
  if (isatty(0) && isatty(1) && !(term && std::strcmp(term, "dumb") == 0)) return Mode::Terminal;
  return Mode::Lines;
}

bool TerminalRenderer::IsValidAnswer(const std::string& answer) { return AnswerIndex(answer) >= 0; }

TerminalRenderer::TerminalRenderer(Options options) : options_(std::move(options)) {
  RegisterTypes();
  if (options_.mode == Mode::Lines) {
    changesSubscription_ = Text::changed.Subscribe([this](const Text& t) {
      changes_.push_back({engine::Ref<Text>(const_cast<Text*>(&t)), t.text});
    });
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
  interrupted = false;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_->interrupt);
  // The console goes to the log pane instead of the screen.
  logLock_ = std::make_shared<std::mutex>();
  log_ = std::make_shared<std::deque<std::string>>();
  auto lock = logLock_;
  auto log = log_;
  const size_t keep = size_t(std::max(options_.logLines, 0));
  sink_ = engine::Console::AddSink([lock, log, keep](const engine::LogEntry& entry) {
    std::lock_guard<std::mutex> guard(*lock);
    std::string text = entry.text;
    for (char& c : text)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (entry.level != engine::LogLevel::Message) text = std::string(engine::LogLevelName(entry.level)) + ": " + text;
    log->push_back(std::move(text));
    while (log->size() > keep) log->pop_front();
  });
  previousEcho_ = engine::Console::SetEcho(false);
  Write("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");  // alternate screen, no cursor
}

TerminalRenderer::~TerminalRenderer() {
  if (options_.mode != Mode::Terminal) return;
  Write("\x1b[?25h\x1b[?1049l");
  if (sink_ >= 0) engine::Console::RemoveSink(sink_);
  engine::Console::SetEcho(previousEcho_);
  if (rawMode_) tcsetattr(options_.inputFd, TCSANOW, &saved_->attributes);
  sigaction(SIGINT, &saved_->interrupt, nullptr);
}

void TerminalRenderer::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(options_.outputFd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

int TerminalRenderer::Width() const {
  winsize ws{};
  if (ioctl(options_.outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool TerminalRenderer::Press(int key) {
  // Captured anew for each key: the click of the key before it may have opened or closed a canvas.
  Screen screen = Screen::Capture();
  Button* button = screen.ButtonForKey(key);
  if (!button) return false;
  button->Click();
  return true;
}

void TerminalRenderer::ReadKeys() {
  for (;;) {
    pollfd p{options_.inputFd, POLLIN, 0};
    // The zero timeout makes this a check, not a wait, so an idle keyboard does not hold up the
    // frame.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char buffer[64];
    ssize_t n = ::read(options_.inputFd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      int key = uint8_t(buffer[i]);
      // Escape followed by [ or O in the same read is a sequence. For ESC [ 3 ~ the index moves to
      // 3, runs on to the final ~, and the outer loop steps past it. An Escape at the end of the
      // read counts as the key itself.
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

void TerminalRenderer::Frame() {
  if (options_.mode == Mode::Terminal) {
    if (interrupted.exchange(false)) engine::Engine::Quit();
    ReadKeys();
    DrawTerminal(Screen::Capture());
    return;
  }
  // Lines: answer the boxes that appeared last frame, then print what changed.
  if (!toAnswer_.empty()) {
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
        Write("> " + buttons[size_t(index)].label + "\n");
        shownModals_.erase(id);  // a box shown again counts as new
        buttons[size_t(index)].button->Click();
        break;
      }
    }
  }
  PrintLines(Screen::Capture());
}

void TerminalRenderer::PrintLines(const Screen& screen) {
  // Texts set since the last frame, in order, on canvases that are not message boxes.
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  for (const Change& change : changes) {
    Text* t = change.element.Get();
    if (!t || !t->sceneObject() || change.text.empty()) continue;
    Canvas* canvas = t->sceneObject()->GetComponentInParent<Canvas>();
    if (!canvas || canvas->modal || !canvas->sceneObject()->activeInHierarchy()) continue;
    int64_t id = t->sceneObject()->instanceId();
    auto it = printed_.find(id);
    if (it != printed_.end() && it->second == change.text) continue;
    printed_[id] = change.text;
    Write(change.text + "\n");
  }
  std::set<int64_t> modals;
  for (const ScreenCanvas& c : screen.canvases) {
    if (c.modal) {
      modals.insert(c.id);
      if (shownModals_.count(c.id)) continue;
      std::string line;
      std::vector<std::string> texts = c.Texts();
      for (size_t i = 0; i < texts.size(); ++i) line += i == 0 ? texts[i] + ":" : " " + texts[i];
      for (const ScreenButton& b : c.Buttons()) line += " [" + std::string(1, char(b.key ? b.key : '?')) + "] " + b.label;
      Write(line + "\n");
      toAnswer_.push_back(c.id);
      continue;
    }
    for (const ScreenItem& item : c.items) {
      if (item.kind != ScreenItem::Kind::Text) continue;
      auto it = printed_.find(item.source);
      if (it != printed_.end() && it->second == item.text) continue;
      printed_[item.source] = item.text;
      Write(item.text + "\n");
    }
  }
  shownModals_ = std::move(modals);
}

void TerminalRenderer::DrawTerminal(const Screen& screen) {
  const int width = Width();
  std::vector<std::string> lines = screen.Render(width);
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
  if (lines == drawn_) return;
  drawn_ = lines;
  std::string out = "\x1b[H";
  for (const std::string& l : lines) out += l + "\x1b[K\r\n";
  out += "\x1b[J";
  Write(out);
}

}  // namespace platform::ui
