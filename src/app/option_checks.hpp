// The checks of the options that the command line and the Python module
// share, with one wording of each refusal: both read the same text (the
// module writes its arguments as they would be typed) and say the same.
// Each returns false and sets `error` for text it refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/state.hpp"

namespace atmap::app {

// "13,23,37": three lead numbers 1..64, stored as their channels.
bool parse_leads(std::string_view text, Conditions& c, std::string& error);

// A coefficient 0..1 as the dialog stores the same typed text; `option`
// names it in the message.
bool parse_coefficient(std::string_view option, std::string_view text, float& value, std::string& error);

// "auto" (empty: the most typical beat) or the click time in ms choosing the template.
bool parse_template(std::string_view text, std::optional<int32_t>& ms, std::string& error);

// Where an import's 32 s begin, in seconds, 0 or more.
bool parse_start(std::string_view text, double& seconds, std::string& error);

// An import's gain, a positive number of microvolts per unit.
bool parse_gain(std::string_view text, std::optional<double>& gain, std::string& error);

}  // namespace atmap::app
