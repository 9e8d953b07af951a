// The one exception of the program: an input/output or conversion failure
// that ends the run. It names the file or answer and the system's reason;
// the front end decides how to show it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace atmap {

// The text with every control byte (NUL included) written as \xHH, for
// quoting an operator's answer in a report: nothing hidden, nothing cut.
inline std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

class IoError : public std::runtime_error {
public:
    IoError(std::string what_failed, std::string reason)
        : std::runtime_error(what_failed + ": " + reason),
          subject_(std::move(what_failed)), reason_(std::move(reason)) {}
    const std::string& subject() const { return subject_; }
    const std::string& reason() const { return reason_; }

private:
    std::string subject_;
    std::string reason_;
};

}  // namespace atmap
