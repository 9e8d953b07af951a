// The program's exceptions, under one base: a front end that shows any
// failure of the program catches Error. The core never decides how one is
// shown: the front end does.
#pragma once

#include <cstddef>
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

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An input/output or conversion failure that ends the run: it names the
// file or answer and the system's reason.
class IoError : public Error {
public:
    IoError(std::string what_failed, std::string reason)
        : Error(what_failed + ": " + reason),
          subject_(std::move(what_failed)), reason_(std::move(reason)) {}
    const std::string& subject() const { return subject_; }
    const std::string& reason() const { return reason_; }

private:
    std::string subject_;
    std::string reason_;
};

// A table, layout or truth file that cannot be read: the message names the source and the line.
class FormatError : public Error {
public:
    using Error::Error;
};

// "SOURCE:LINE: what" (line 0: "SOURCE: what").
inline FormatError format_error(const std::string& source, size_t line, const std::string& what) {
    return FormatError(source + (line ? ":" + std::to_string(line) : std::string()) + ": " + what);
}

}  // namespace atmap
