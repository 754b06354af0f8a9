#include "vestra/platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/RichText.h"
#include "vestra/platform/engine/SceneObject.h"

namespace platform::ui {

using engine::SceneObject;

namespace {

// Decodes one UTF-8 character at `i`; returns its code point and advances `i` (a stray byte is
// one character).
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b = uint8_t(s[i]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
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
      out.items.push_back({ScreenItem::Kind::Buttons, {}, 0, {}, o->instanceId(), o->name()});
    ScreenButton b;
    b.button = button;
    b.label = engine::StripRichText(button->label());
    if (!button->hotkey.empty()) b.key = uint8_t(button->hotkey[0]);
    else if (number < 9) b.key = '0' + ++number;
    out.items.back().buttons.push_back(std::move(b));
    return;  // its label is part of the button
  }
  if (auto* slider = o->GetComponent<Slider>())
    out.items.push_back({ScreenItem::Kind::Bar, {}, slider->normalizedValue(), {}, o->instanceId(), o->name()});
  if (auto* text = o->GetComponent<Text>(); text && !text->text.empty())
    out.items.push_back({ScreenItem::Kind::Text, engine::StripRichText(text->text), 0, {}, o->instanceId(), o->name()});
  for (const SceneObject* child : o->children()) Collect(child, out, number);
}

std::string ButtonLabel(const ScreenButton& b) {
  return b.key ? "[" + std::string(1, char(b.key)) + "] " + b.label : b.label;
}

std::string Pad(std::string_view text, int width) {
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
    size_t at = i;
    int cw = CodePointWidth(NextCodePoint(text, i));
    if (w + cw > width) return std::string(text.substr(0, at));
    w += cw;
  }
  return std::string(text);
}

std::vector<std::string> WrapWords(std::string_view text, int width) {
  // A text of several lines (a line break in it) wraps line by line: a break inside a word would
  // reach the terminal as it is and move the rest of the drawing.
  if (size_t at = text.find('\n'); at != std::string_view::npos) {
    std::vector<std::string> lines = WrapWords(text.substr(0, at), width);
    if (lines.empty()) lines.emplace_back();
    for (std::string& line : WrapWords(text.substr(at + 1), width)) lines.push_back(std::move(line));
    return lines;
  }
  width = std::max(width, 1);
  std::vector<std::string> lines;
  std::string line;
  int lineWidth = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    int w = DisplayWidth(word);
    if (lineWidth > 0 && lineWidth + 1 + w <= width) {
      line += ' ';
      line += word;
      lineWidth += 1 + w;
      continue;
    }
    if (lineWidth > 0) {
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
    }
    // A word longer than a line goes in pieces.
    while (w > width) {
      std::string piece = FitWidth(word, width);
      if (piece.empty()) break;
      lines.push_back(piece);
      word.remove_prefix(piece.size());
      w = DisplayWidth(word);
    }
    line = std::string(word);
    lineWidth = w;
  }
  if (lineWidth > 0) lines.push_back(std::move(line));
  return lines;
}

namespace {

// The buttons in rows of at most `width` columns, three spaces apart; a row breaks between
// buttons, and a label longer than a row wraps at its spaces.
std::vector<std::string> ButtonRows(const std::vector<ScreenButton>& buttons, int width) {
  std::vector<std::string> rows;
  std::string row;
  for (const ScreenButton& b : buttons) {
    std::string label = ButtonLabel(b);
    if (!row.empty() && DisplayWidth(row) + 3 + DisplayWidth(label) <= width) {
      row += "   " + label;
      continue;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    row.clear();
    std::vector<std::string> pieces = WrapWords(label, width);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) rows.push_back(std::move(pieces[i]));
    if (!pieces.empty()) row = std::move(pieces.back());
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

std::string ProgressBar(float value, int width) {
  if (!(value >= 0)) value = 0;
  value = std::min(value, 1.0f);
  width = std::max(width, 1);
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
    if (buttons.empty()) return nullptr;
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

std::vector<std::string> Screen::Render(int width, const BarNotes& barNotes) const {
  width = std::max(width, 20);
  std::vector<std::string> out;
  const int barWidth = std::min(50, width - 10);
  auto note = [&](const ScreenItem& item) {
    auto it = barNotes.find(item.source);
    return it == barNotes.end() ? std::string() : "  " + it->second;
  };
  for (const ScreenCanvas& c : canvases) {
    if (!c.modal) {
      for (const ScreenItem& item : c.items) {
        switch (item.kind) {
          case ScreenItem::Kind::Text:
            for (const std::string& line : WrapWords(item.text, width - 1)) out.push_back(" " + line);
            break;
          case ScreenItem::Kind::Bar: {
            std::string n = note(item);
            int w = std::max(1, std::min(barWidth, width - 10 - DisplayWidth(n)));
            out.push_back(FitWidth(" " + ProgressBar(item.value, w) + n, width));
            break;
          }
          case ScreenItem::Kind::Buttons:
            for (const std::string& line : ButtonRows(item.buttons, width - 1)) out.push_back(" " + line);
            break;
        }
      }
      continue;
    }
    // A framed box, " | text |": five columns of frame around the text. The first text is its title.
    int inner = std::min(width - 5, 64);
    std::vector<std::string> body;
    std::string title;
    for (const ScreenItem& item : c.items) {
      if (item.kind == ScreenItem::Kind::Text && title.empty() && body.empty()) {
        title = item.text;
        continue;
      }
      switch (item.kind) {
        case ScreenItem::Kind::Text:
          for (std::string& line : WrapWords(item.text, inner)) body.push_back(std::move(line));
          break;
        case ScreenItem::Kind::Bar: {
          std::string n = note(item);
          body.push_back(FitWidth(ProgressBar(item.value, std::max(1, inner - 7 - DisplayWidth(n))) + n, inner));
          break;
        }
        case ScreenItem::Kind::Buttons:
          for (std::string& line : ButtonRows(item.buttons, inner)) body.push_back(std::move(line));
          break;
      }
    }
    out.emplace_back();
    std::string head = title.empty() ? "" : "- " + FitWidth(title, inner - 2) + " ";
    out.push_back(" +" + head + Repeat("-", inner + 2 - DisplayWidth(head)) + "+");
    for (const std::string& line : body) out.push_back(" | " + Pad(line, inner) + " |");
    out.push_back(" +" + Repeat("-", inner + 2) + "+");
  }
  return out;
}

}  // namespace platform::ui
