#include "tools/check/check_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace check {

std::string text_of(const std::string& text, plugin::span s) {
    return text.substr(s.begin, s.end - s.begin);
}

bool cut_short(const std::string& text, std::size_t end) {
    if (end >= text.size() || is_blank(text[end])) return false;
    const unsigned char c = static_cast<unsigned char>(text[end]);
    return std::isalnum(c) || std::strchr(",.+-", c) != nullptr;
}

std::string format_float(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        c = lower_ascii(c);
    return text;
}

int edit_distance(const std::string& a, const std::string& b, int limit) {
    // The usual table, by rows, of which three are kept: the one before the last, the last, and
    // the current. A cell i letters into `a` and j into `b` is |i - j| at least (each letter one
    // has more is one change): with a limit only the band of cells within it of the diagonal is
    // worked out, and the cells just outside it read as beyond the limit.
    const int longest = static_cast<int>(std::max(a.size(), b.size()));
    const int bound = std::clamp(limit, 0, longest);
    const int beyond = bound + 1;
    const int length_gap = static_cast<int>(a.size()) - static_cast<int>(b.size());
    if (length_gap > bound || -length_gap > bound) return beyond;
    // The names compared are short: their rows fit on the stack, and only a long word needs the
    // heap.
    constexpr std::size_t short_word = 32;
    int on_stack[3 * (short_word + 2)];
    std::vector<int> on_heap;
    int* rows = on_stack;
    const std::size_t width = b.size() + 2; // one cell more, past the end of a row's band
    if (b.size() > short_word) {
        on_heap.resize(3 * width);
        rows = on_heap.data();
    }
    int* before = rows;
    int* last = before + width;
    int* current = last + width;
    const int n = static_cast<int>(b.size());
    for (int j = 0; j <= n; ++j)
        last[j] = j <= bound + 1 ? j : beyond;
    // No cell is smaller than the smallest of the row before it (a swap's cell is no smaller
    // than the cell of changing both letters, which lies in that row): once a whole row is beyond
    // the limit, so is the distance, and a name unlike the word is left after a few letters.
    for (int i = 1; i <= static_cast<int>(a.size()); ++i) {
        const int from = std::max(1, i - bound), to = std::min(n, i + bound);
        current[0] = i;
        if (from > 1) current[from - 1] = beyond;
        int nearest = i;
        for (int j = from; j <= to; ++j) {
            const int changed = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
            nearest = std::min(nearest, current[j]);
        }
        current[to + 1] = beyond;
        if (nearest > bound) return beyond;
        std::swap(before, last);
        std::swap(last, current);
    }
    return std::min(last[n], beyond);
}

std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hex_address(std::uint32_t address) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(address));
    return buffer;
}

std::string without_line_end(const char* line) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

} // namespace check
