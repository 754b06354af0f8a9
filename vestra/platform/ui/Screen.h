// What the terminal shows: the active canvases read into lines and buttons.
//
//   Screen screen = Screen::Capture();        // every active canvas, lowest sortingOrder first
//   for (auto& line : screen.Render(80)) ...  // the drawing, one string per row
//   if (Button* b = screen.ButtonForKey('1')) b->Click();
//
// A canvas is read depth first over its objects that are active in the hierarchy: a Text is a
// line (empty texts are skipped), a Slider a progress bar, and the Buttons under one parent a
// row of "[key] label". A button's key is its `hotkey`, or else its number on its canvas (1, 2,
// ...). Modal canvases are drawn framed; while one is shown only the buttons of the topmost
// modal canvas answer keys, Enter presses its first button and Escape its last.
// Texts and labels are read without their rich-text tags (RichText.h). Every line of a drawing
// fits the width it was drawn for: texts wrap at spaces (a word longer than a line is cut at a
// character boundary) and boxes are framed inside the width.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/platform/ui/Elements.h"

namespace platform::ui {

// Keys that are no printable character.
inline constexpr int kKeyEnter = '\r';
inline constexpr int kKeyEscape = 0x1b;

struct ScreenButton {
  engine::Ref<Button> button;
  int key = 0;  // 0: none
  std::string label;
};

struct ScreenItem {
  enum class Kind { Text, Bar, Buttons } kind = Kind::Text;
  std::string text;       // Text: the text
  float value = 0;        // Bar: 0..1
  std::vector<ScreenButton> buttons;  // Buttons: one row
  int64_t source = 0;                 // instance id of the scene object it was read from
  std::string object;                 // that scene object's name
};

struct ScreenCanvas {
  engine::Ref<Canvas> canvas;
  int64_t id = 0;  // the canvas object's instance id
  bool modal = false;
  std::vector<ScreenItem> items;
  // The texts of the canvas, in order (button labels excluded).
  std::vector<std::string> Texts() const;
  // Every button, in order.
  std::vector<ScreenButton> Buttons() const;
};

struct Screen {
  std::vector<ScreenCanvas> canvases;  // drawing order: lowest sortingOrder first, ties in scene order

  static Screen Capture();

  // The topmost modal canvas, or nullptr.
  const ScreenCanvas* TopModal() const;
  // The button a key presses now, or nullptr.
  Button* ButtonForKey(int key) const;
  // The drawing, at most `width` columns wide (at least 20). `barNotes` (by the bar's source)
  // adds a note after a progress bar, such as its ETA.
  using BarNotes = std::map<int64_t, std::string>;
  std::vector<std::string> Render(int width, const BarNotes& barNotes = {}) const;
};

// "[#########...........]  45%": `width` cells between the brackets.
std::string ProgressBar(float value, int width);
// Display width of UTF-8 text (wide East Asian characters count 2).
int DisplayWidth(std::string_view text);
// The longest prefix of `text` that fits in `width` columns (cut at a character boundary).
std::string FitWidth(std::string_view text, int width);
// `text` in lines of at most `width` columns, broken at spaces; a word longer than a line is cut
// at a character boundary. Empty text gives no line.
std::vector<std::string> WrapWords(std::string_view text, int width);

}  // namespace platform::ui
