// Small text helpers shared by the checker's sources.
#pragma once

#include "plugin/settings/line_layout.h"
#include "plugin/settings/settings_parser.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace check {

using plugin::is_blank;
using plugin::skip_blanks;
using plugin::word_end;

// The text of a span of a line laid out (plugin/settings/line_layout.h).
std::string text_of(const std::string& text, plugin::span s);

// Whether the number that ends at `end` stops where its word goes on with something that looks
// like part of it ("1,5", "1.5.2", "08"); punctuation such as "1.0//" ends a number plainly.
bool cut_short(const std::string& text, std::size_t end);

// The shortest text that reads back as the same float: "0.1", "-1.5", "inf".
std::string format_float(float value);

// The text with A to Z as a to z (names of files and labels compared without regard to case).
std::string lower_ascii(std::string text);
constexpr char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many single letters must be added, dropped, changed, or two neighbours swapped, to turn
// `a` into `b` (letters compared as they are: fold the case first where it does not matter).
// Tells a misspelt name from an unrelated one: "key_mirorred" is 1 from "key_mirrored".
// With a `limit`, any distance beyond it comes out as limit + 1, found without working out by
// how much: a search for names within a slip or two of a word costs a few letters a letter.
int edit_distance(const std::string& a, const std::string& b,
                  int limit = std::numeric_limits<int>::max());

// "'word'".
std::string quoted(const std::string& word);

// "1 line", "2 lines".
std::string plural(int n, const char* one, const char* many);

// "0x8CC4B4".
std::string hex_address(std::uint32_t address);

// A line as read, without its "\n" or "\r\n".
std::string without_line_end(const char* line);

} // namespace check
