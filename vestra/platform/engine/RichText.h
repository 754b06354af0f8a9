// The engine's rich-text tags in console and UI texts, for a terminal:
//
//   <color=orange>…</color>  <color=#ffa673>…</color>  <color=#ffa673ff>…</color>
//   <b>…</b>  <i>…</i>  <u>…</u>  <size=14>…</size>  <material=…>…</material>
//
// StripRichText removes exactly these tags and keeps every other character, so "a < b" and an
// unknown "<tag>" stay as they are. ToAnsi turns them into terminal escape sequences (24-bit
// colour, bold, italic, underline; size and material have no terminal form and are dropped) and
// ends with a reset when it emitted anything. Nesting works as in the engine: a closing tag
// returns to the enclosing style. Names are those of the engine's colour table (red, orange,
// lightblue, ...), matched ignoring case; an unknown name keeps the enclosing colour.
#pragma once

#include <string>
#include <string_view>

namespace platform::engine {

std::string StripRichText(std::string_view text);
// `base` is an escape sequence the text starts in (for example the level colour of a console
// line) and that every closing tag returns to; "" for the terminal's default.
std::string RichTextToAnsi(std::string_view text, std::string_view base = {});

}  // namespace platform::engine
