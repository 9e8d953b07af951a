// The one exception of the program: an input/output or conversion failure
// that ends the run. It names the file or answer and the system's reason;
// the front end decides how to show it.
#pragma once

#include <stdexcept>
#include <string>

namespace atmap {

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
