// The free-form reader: lines split at '\n' are answered one after another
// into a 10-column text and a real, and the first line's word is checked:
// never longer than its line, and an unquoted word is a non-empty piece of
// the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/answers.hpp"

namespace {

class Lines : public atmap::LineSource {
public:
    explicit Lines(std::string_view text) {
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            lines_.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    std::string next_line(atmap::Awaits) override {
        if (next_ >= lines_.size()) throw Exhausted{};
        return lines_[next_++];
    }
    struct Exhausted {};

private:
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Lines in(text);
    atmap::FixedText<10> answer;
    atmap::set_text(answer, "x");
    float value = 1.5f;
    try {
        for (;;) {
            atmap::READ_ANSWER(in, answer);
            atmap::READ_ANSWER(in, value);
        }
    } catch (const Lines::Exhausted&) {
    }
    const std::string_view line = text.substr(0, text.find('\n'));
    const atmap::FreeFormWord w = atmap::first_word(line);
    if (w.word.size() > line.size()) std::abort();
    if (w.blank_line && (w.starts_with_separator || !w.word.empty())) std::abort();
    const size_t first = line.find_first_not_of(" \t");
    const bool quoted = first != std::string_view::npos && (line[first] == '\'' || line[first] == '"');
    if (!w.blank_line && !w.starts_with_separator && !quoted) {
        if (w.word.empty() || line.find(w.word) == std::string_view::npos) std::abort();
    }
    return 0;
}
