// Reading the operator's answers: typed lines from a window, read either as
// one free-form word (the command window) or by fixed columns (the main
// window's dialog). Lines are Shift-JIS bytes; columns count bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fixed_array.hpp"

namespace atmap {

// What a prompt awaits, told by the reading call so that a front end can
// offer it (the menu letters, y/n as buttons, a recording's name typed for
// the operator) without reading the prompt's text.
// Exit is the "exit (x)" prompt after a selection, which any word passes.
enum class Awaits { Line, Menu, YesNo, Name, Exit };

// A source of typed lines: a window the operator types into.
class LineSource {
public:
    virtual ~LineSource() = default;
    // The next typed line, without its line end. Blocks until the operator ends a line.
    std::string read_line(Awaits awaits = Awaits::Line) { return next_line(awaits); }

private:
    virtual std::string next_line(Awaits awaits) = 0;
};

// The first word of a line, or nothing when the line has no word or starts
// with a comma or slash. `starts_with_separator` tells those apart.
struct FreeFormWord {
    bool blank_line = true;           // nothing but blanks
    bool starts_with_separator = false;  // ',' or '/' first: no word, target kept
    std::string word;
};
FreeFormWord first_word(std::string_view line);

// Free-form read into a fixed-length text: waits for a line that holds
// something, stores its first word left-aligned and blank-padded (cut to the
// text's length); a line starting with a comma or slash keeps the old text.
template <int N>
void READ_ANSWER(LineSource& window, FixedText<N>& target, Awaits awaits = Awaits::Line);

// Free-form read into a real. A word that is not a number leaves the target
// as it was (the only real answer is read just to wait for the operator).
void READ_ANSWER(LineSource& window, float& target);

// True when the text is exactly the one letter (the other columns blank).
template <int N>
bool is_answer(const FixedText<N>& text, char letter) {
    if (text.c[0] != letter) return false;
    for (int i = 1; i < N; ++i)
        if (text.c[i] != ' ') return false;
    return true;
}

// Fixed-column fields of a typed line; nothing when the field is not a number.
std::optional<int32_t> read_fixed_int(std::string_view line, int columns);
std::optional<float> read_fixed_real(std::string_view line, int columns, int implied_decimals);

// A yes/no word, blanks around it ignored: true for y, Y, yes, Yes, YES;
// false for n, N, no, No, NO; nothing for any other text.
std::optional<bool> yes_no_word(std::string_view text);

// The first `N` bytes of the line, blank-padded.
template <int N>
void read_fixed_text(std::string_view line, FixedText<N>& target) {
    for (int i = 0; i < N; ++i) target.c[i] = i < static_cast<int>(line.size()) ? line[i] : ' ';
}

// Blank-pads a text into a fixed text (cut to its length).
template <int N>
void set_text(FixedText<N>& target, std::string_view text) {
    read_fixed_text(text, target);
}

// The text without its trailing blanks (and zero bytes of an unset text).
template <int N>
std::string_view trimmed(const FixedText<N>& t) {
    return trim_trailing_blanks(std::string_view(t.c, N));
}

// ---- implementation of the templates ----
template <int N>
void READ_ANSWER(LineSource& window, FixedText<N>& target, Awaits awaits) {
    for (;;) {
        FreeFormWord w = first_word(window.read_line(awaits));
        if (w.blank_line) continue;
        if (w.starts_with_separator) return;
        set_text(target, w.word);
        return;
    }
}

}  // namespace atmap
