#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Find.h"
#include "platform/engine/SceneObject.h"

namespace platform::ui {

using engine::SceneObject;

namespace {

// Decodes one UTF-8 character at `i`; returns its code point and advances `i` (a stray byte is
// one character).
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  // `i` must be inside `s`. The lead byte gives the length: C3 A9 has n = 2 and decodes to (0x03
  // << 6) | 0x29 = 0xE9.
  auto b = uint8_t(s[i]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is taken as one byte, which keeps the reads below
  // inside `s`.
  if (i + n > s.size()) n = 1;
  uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3f);
  i += n;
  return cp;
}

int CodePointWidth(uint32_t cp) {
  if (cp < 0x20) return 0;
  // The wide ranges that matter here: CJK, Hangul, full-width forms.
  if ((cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7a3) ||
      (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
      (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x20000 && cp <= 0x3fffd))
    return 2;
  return 1;
}

void Collect(const SceneObject* o, ScreenCanvas& out, int& number) {
  if (!o->activeInHierarchy()) return;
  if (auto* button = o->GetComponent<Button>()) {
    // Buttons under one parent share a row.
    if (out.items.empty() || out.items.back().kind != ScreenItem::Kind::Buttons ||
        out.items.back().buttons.empty() || !out.items.back().buttons.back().button ||
        out.items.back().buttons.back().button->sceneObject()->parent() != o->parent())
      out.items.push_back({ScreenItem::Kind::Buttons, {}, 0, {}, o->instanceId()});
    ScreenButton b;
    b.button = button;
    b.label = button->label();
    if (!button->hotkey.empty()) b.key = uint8_t(button->hotkey[0]);
    else if (number < 9) b.key = '0' + ++number;
    out.items.back().buttons.push_back(std::move(b));
    return;  // its label is part of the button
  }
  if (auto* slider = o->GetComponent<Slider>()) out.items.push_back({ScreenItem::Kind::Bar, {}, slider->normalizedValue(), {}, o->instanceId()});
  if (auto* text = o->GetComponent<Text>(); text && !text->text.empty())
    out.items.push_back({ScreenItem::Kind::Text, text->text, 0, {}, o->instanceId()});
  for (const SceneObject* child : o->children()) Collect(child, out, number);
}

std::string ButtonRow(const std::vector<ScreenButton>& buttons) {
  std::string row;
  for (const ScreenButton& b : buttons) {
    if (!row.empty()) row += "   ";
    if (b.key) row += "[" + std::string(1, char(b.key)) + "] ";
    row += b.label;
  }
  return row;
}

std::string Pad(std::string_view text, int width) {
  // Filling goes by columns, so the right edge of a box lines up: three wide characters in width 5
  // are cut to two (4 columns) and get one space.
  std::string s = FitWidth(text, width);
  int w = DisplayWidth(s);
  if (w < width) s.append(size_t(width - w), ' ');
  return s;
}

std::string Repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

int DisplayWidth(std::string_view text) {
  int w = 0;
  for (size_t i = 0; i < text.size();) w += CodePointWidth(NextCodePoint(text, i));
  return w;
}

std::string FitWidth(std::string_view text, int width) {
  int w = 0;
  size_t i = 0;
  while (i < text.size()) {
    // `at` is where the character starts; one that does not fit is left out whole, so the result
    // can be a column short.
    size_t at = i;
    int cw = CodePointWidth(NextCodePoint(text, i));
    if (w + cw > width) return std::string(text.substr(0, at));
    w += cw;
  }
  return std::string(text);
}

std::string ProgressBar(float value, int width) {
  // Written as a negated test so that NaN becomes 0 as well.
  if (!(value >= 0)) value = 0;
  value = std::min(value, 1.0f);
  width = std::max(width, 1);
  // The small addition keeps a product that rounding left just under a whole number from losing a
  // cell. For 0.45 and width 20 this gives 9 filled cells and 45 percent; the finished bar is
  // width + 7 columns.
  int filled = int(std::floor(value * float(width) + 1e-4f));
  int percent = int(std::floor(value * 100.0f + 1e-4f));
  std::string pct = std::to_string(percent);
  return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "] " +
         std::string(3 - std::min<size_t>(3, pct.size()), ' ') + pct + "%";
}

std::vector<std::string> ScreenCanvas::Texts() const {
  std::vector<std::string> out;
  for (const ScreenItem& item : items)
    if (item.kind == ScreenItem::Kind::Text) out.push_back(item.text);
  return out;
}

std::vector<ScreenButton> ScreenCanvas::Buttons() const {
  std::vector<ScreenButton> out;
  for (const ScreenItem& item : items)
    if (item.kind == ScreenItem::Kind::Buttons) out.insert(out.end(), item.buttons.begin(), item.buttons.end());
  return out;
}

Screen Screen::Capture() {
  Screen screen;
  std::vector<Canvas*> canvases = engine::FindComponentsOfType<Canvas>(false);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  for (Canvas* canvas : canvases) {
    ScreenCanvas c;
    c.canvas = canvas;
    c.id = canvas->sceneObject()->instanceId();
    c.modal = canvas->modal;
    // Numbering restarts on each canvas, so two canvases may both have a key 1; ButtonForKey
    // settles that by drawing order.
    int number = 0;
    Collect(canvas->sceneObject(), c, number);
    screen.canvases.push_back(std::move(c));
  }
  return screen;
}

const ScreenCanvas* Screen::TopModal() const {
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
    if (it->modal) return &*it;
  return nullptr;
}

Button* Screen::ButtonForKey(int key) const {
  if (const ScreenCanvas* modal = TopModal()) {
    std::vector<ScreenButton> buttons = modal->Buttons();
    // A modal canvas without buttons still blocks the keys: the canvases below are not asked.
    if (buttons.empty()) return nullptr;
    // Enter and Escape are tested before the button keys, so on a modal canvas they win over a
    // hotkey of the same code.
    if (key == kKeyEnter || key == '\n') return buttons.front().button.Get();
    if (key == kKeyEscape) return buttons.back().button.Get();
    for (const ScreenButton& b : buttons)
      if (b.key == key) return b.button.Get();
    return nullptr;
  }
  // The topmost canvas first.
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
    for (const ScreenButton& b : it->Buttons())
      if (b.key == key) return b.button.Get();
  return nullptr;
}

std::vector<std::string> Screen::Render(int width) const {
  width = std::max(width, 20);
  std::vector<std::string> out;
  const int barWidth = std::min(50, width - 10);
  for (const ScreenCanvas& c : canvases) {
    if (!c.modal) {
      for (const ScreenItem& item : c.items) {
        switch (item.kind) {
          case ScreenItem::Kind::Text: out.push_back(FitWidth(" " + item.text, width)); break;
          case ScreenItem::Kind::Bar: out.push_back(" " + ProgressBar(item.value, barWidth)); break;
          case ScreenItem::Kind::Buttons: out.push_back(FitWidth(" " + ButtonRow(item.buttons), width)); break;
        }
      }
      continue;
    }
    // A framed box: the first text is its title.
    int inner = std::min(width - 4, 64);
    std::vector<std::string> body;
    std::string title;
    for (const ScreenItem& item : c.items) {
      if (item.kind == ScreenItem::Kind::Text && title.empty() && body.empty()) {
        title = item.text;
        continue;
      }
      switch (item.kind) {
        case ScreenItem::Kind::Text: {
          // Wrap long texts on character boundaries.
          std::string_view rest = item.text;
          while (!rest.empty()) {
            std::string piece = FitWidth(rest, inner);
            if (piece.empty()) break;
            body.push_back(piece);
            rest.remove_prefix(piece.size());
          }
          break;
        }
        case ScreenItem::Kind::Bar: body.push_back(ProgressBar(item.value, inner - 6)); break;
        case ScreenItem::Kind::Buttons: body.push_back(ButtonRow(item.buttons)); break;
      }
    }
    out.emplace_back();
    std::string head = title.empty() ? "" : "- " + FitWidth(title, inner - 3) + " ";
    out.push_back(" +" + head + Repeat("-", inner + 2 - DisplayWidth(head)) + "+");
    for (const std::string& line : body) out.push_back(" | " + Pad(line, inner) + " |");
    out.push_back(" +" + Repeat("-", inner + 2) + "+");
  }
  return out;
}

}  // namespace platform::ui
