// Fonts for SETFONT/OUTGTEXT and window text. This first version parses the
// option strings but has no font backend yet: nothing is drawn.
#include "platform/fonts.hpp"

#include <cctype>

namespace atmap::platform {

std::optional<FontRequest> parse_font_options(std::string_view options) {
    FontRequest r;
    size_t i = 0;
    auto number = [&](int& target) {
        size_t start = i;
        long v = 0;
        while (i < options.size() && std::isdigit(static_cast<unsigned char>(options[i])) && v < 100000)
            v = v * 10 + (options[i++] - '0');
        if (i == start) return false;
        target = static_cast<int>(v);
        return true;
    };
    while (i < options.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(options[i++])));
        if (c == 't') {
            if (i >= options.size() || options[i] != '\'') return std::nullopt;
            size_t end = options.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            r.typeface = std::string(options.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == 'h') {
            if (!number(r.height)) return std::nullopt;
        } else if (c == 'w') {
            if (!number(r.width)) return std::nullopt;
        } else if (c == 'n') {
            int ignored = 0;
            if (!number(ignored)) return std::nullopt;
        } else if (std::string_view(" bfpveuir").find(c) != std::string_view::npos) {
            // style letters (bold, fixed, proportional, vector, ...): not used
        } else {
            return std::nullopt;
        }
    }
    return r;
}

struct Fonts::Impl {};

Fonts::Fonts() : impl_(std::make_unique<Impl>()) {}
Fonts::~Fonts() = default;
void Fonts::initialize() {}
int Fonts::select(const FontRequest&) { return -1; }
int Fonts::draw_text(Surface&, int, int, int, std::string_view, Rgb) { return 0; }
void Fonts::draw_cell_character(Surface&, int, int, int, std::string_view, Rgb) {}

}  // namespace atmap::platform
