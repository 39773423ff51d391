// The checker's text as people read it in a console: columns, wrapping and padding.
#include "tools/check/text_layout.h"

#include "plugin/settings/settings_parser.h"

#include <algorithm>

namespace check {

namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the blanks from `p` end, and where the word from `p` ends, a blank being what the settings
// file calls one. The parser's own skip_blanks and word_end do the same for a line of the file;
// these walk the checker's paragraphs, whose comparisons the fuzzing leaves untraced
// (fuzz/Makefile).
std::size_t blanks_end(const std::string& text, std::size_t p) {
    const auto blank = [](char c) { return plugin::is_blank(c); };
    return static_cast<std::size_t>(std::find_if_not(text.begin() + p, text.end(), blank) -
                                    text.begin());
}

std::size_t word_end(const std::string& text, std::size_t p) {
    const auto blank = [](char c) { return plugin::is_blank(c); };
    return static_cast<std::size_t>(std::find_if(text.begin() + p, text.end(), blank) -
                                    text.begin());
}

} // namespace

std::size_t columns(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!continues_character(c)) ++n;
    return n;
}

std::string for_display(const std::string& text, std::size_t width) {
    std::string clean;
    std::size_t start =
        text.rfind(plugin::utf8_byte_order_mark, 0) == 0 ? plugin::utf8_byte_order_mark_size : 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        clean += c == '\t' ? ' ' : (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    if (columns(clean) <= width) return clean;
    std::string cut;
    std::size_t n = 0;
    for (char c : clean) {
        if (!continues_character(c) && ++n > width - 3) break;
        cut += c;
    }
    return cut + "...";
}

namespace {

// Lays the words of `text` out in pieces of at most `width` columns, the later ones
// `later_width` (0: the same); a word longer than a piece gets one of its own. Tells `next_piece`
// where a new piece starts, and gives `add` the words of each piece with one blank between.
template <typename NextPiece, typename Add>
void lay_out_words(const std::string& text, std::size_t width, std::size_t later_width,
                   NextPiece next_piece, Add add) {
    if (later_width == 0) later_width = width;
    bool first_piece = true;
    std::size_t used = 0; // columns of the last piece
    std::size_t p = blanks_end(text, 0);
    while (p < text.size()) {
        const std::size_t end = word_end(text, p);
        std::size_t word = 0;
        for (std::size_t i = p; i < end; ++i)
            word += continues_character(text[i]) ? 0 : 1;
        const std::size_t room = first_piece ? width : later_width;
        if (used != 0 && used + 1 + word > room) {
            next_piece();
            first_piece = false;
            used = 0;
        }
        if (used != 0) {
            add(" ", 1);
            ++used;
        }
        add(text.data() + p, end - p);
        used += word;
        p = blanks_end(text, end);
    }
}

} // namespace

std::vector<std::string> wrap_words(const std::string& text, std::size_t width,
                                    std::size_t later_width) {
    std::vector<std::string> pieces(1);
    lay_out_words(
        text, width, later_width, [&pieces] { pieces.emplace_back(); },
        [&pieces](const char* part, std::size_t length) { pieces.back().append(part, length); });
    return pieces;
}

std::string wrap_lines(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = text.find('\n', from);
        const bool ended = to != std::string::npos;
        if (!ended) to = text.size();
        const std::string line = text.substr(from, to - from);
        from = to + 1;
        if (columns(line) <= width) {
            out += line + (ended ? "\n" : "");
            continue;
        }
        const std::size_t indent = std::min(blanks_end(line, 0), width / 2);
        const std::vector<std::string> pieces =
            wrap_words(line, width - indent, width - indent - 2);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            out += std::string(indent + (i ? 2 : 0), ' ') + pieces[i] + "\n";
        if (!ended) out.pop_back();
    }
    return out;
}

std::string padded(const std::string& text, std::size_t width) {
    std::string out;
    append_padded(out, text, width);
    return out;
}

void append_padded(std::string& out, const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    out.append(text).append(used < width ? width - used : 0, ' ');
}

std::string hanging(const std::string& first, const std::string& text, std::size_t indent) {
    std::string out;
    append_hanging(out, first, text, indent);
    return out;
}

void append_hanging(std::string& out, const std::string& first, const std::string& text,
                    std::size_t indent) {
    out += first;
    append_wrapped(out, text, report_width - columns(first), report_width - indent, indent);
    out += '\n';
}

void append_wrapped(std::string& out, const std::string& text, std::size_t width,
                    std::size_t later_width, std::size_t indent) {
    // Written straight into the paragraph: the pieces' own strings cost a block each.
    lay_out_words(
        text, width, later_width, [&out, indent] { out.append("\n").append(indent, ' '); },
        [&out](const char* part, std::size_t length) { out.append(part, length); });
}

} // namespace check
