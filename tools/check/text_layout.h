// How the checker lays its text out for a console: the width of a report line, the columns a
// text takes, a line of the file made fit to show, and paragraphs wrapped and padded to fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// The width of everything the checker prints for people: one column less than a console
// window's 80, since a line that fills all 80 makes the console add a blank line after it.
inline constexpr std::size_t report_width = 79;

// A line made fit for a terminal column: no byte-order mark, tabs as spaces, other control
// characters as '?', and cut to `width` columns with "..." when longer.
std::string for_display(const std::string& text, std::size_t width);

// Columns that UTF-8 text takes on a terminal (one per character).
std::size_t columns(std::string_view text);

// `text` broken at blanks into pieces of at most `width` columns (`later_width` from the second
// piece on, when given); a word longer than that (a long path) stays whole on a piece of its
// own. Blank text gives one empty piece.
std::vector<std::string> wrap_words(const std::string& text, std::size_t width,
                                    std::size_t later_width = 0);

// `text` broken as wrap_words breaks it, added to `out`: the first piece where `out` ends, each
// later one on a line of its own after `indent` blanks; no line end after the last piece.
void append_wrapped(std::string& out, const std::string& text, std::size_t width,
                    std::size_t later_width, std::size_t indent);

// `text` followed by blanks up to `width` columns (as it is when it is that wide already);
// append_padded adds the same to the end of `out`.
std::string padded(const std::string& text, std::size_t width);
void append_padded(std::string& out, const std::string& text, std::size_t width);

// `first` then `text`, broken to fit the report's width, its later lines indented by `indent`;
// every line ends in "\n". append_hanging adds the same paragraph to the end of `out`.
std::string hanging(const std::string& first, const std::string& text, std::size_t indent);
void append_hanging(std::string& out, const std::string& first, const std::string& text,
                    std::size_t indent);

// Every line of `text` longer than `width` columns broken at blanks, its later pieces indented
// two columns more than the line itself: a paragraph then reads as one item.
std::string wrap_lines(const std::string& text, std::size_t width);

} // namespace check
