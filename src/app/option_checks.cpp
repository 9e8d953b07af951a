/*
 * Turns option text into values: display leads, a dialog coefficient, the template time, and an
 * import's start and gain. Each returns true after storing, or false with error holding the
 * message. parse_leads stores nothing until every lead is valid, while parse_coefficient and
 * parse_gain write the target before their range check, so a refused value can be left in it.
 */
#include "app/option_checks.hpp"

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "control/dialog.hpp"

namespace atmap::app {

// Every item but the last ends at the next comma; the last takes the rest, so "13,23,37,5" fails
// on "37,5". Text that does not parse becomes 0 and fails the range check.
bool parse_leads(std::string_view text, Conditions& c, std::string& error) {
    int32_t lead[DISPLAY_LEAD_COUNT];
    for (int m = 0; m < DISPLAY_LEAD_COUNT; ++m) {
        const size_t comma = text.find(',');
        const std::string_view item = m + 1 < DISPLAY_LEAD_COUNT ? text.substr(0, comma) : text;
        lead[m] = parse_integer<int32_t>(item).value_or(0);
        if ((m + 1 < DISPLAY_LEAD_COUNT && comma == std::string_view::npos) || lead[m] < 1 || lead[m] > LEADS) {
            error = "--leads wants three lead numbers 1..64 separated by commas, e.g. 13,23,37";
            return false;
        }
        // comma + 1 skips the comma itself.
        if (m + 1 < DISPLAY_LEAD_COUNT) text.remove_prefix(comma + 1);
    }
    for (int m = 0; m < DISPLAY_LEAD_COUNT; ++m)
        c.DISPLAY_LEADS(m + 1) = static_cast<int16_t>(lead[m] + LEAD_CHANNEL_OFFSET);
    return true;
}

bool parse_coefficient(std::string_view option, std::string_view text, float& value, std::string& error) {
    const std::string wants = std::string(option) + " wants a number 0..1 of at most " +
                              std::to_string(control::TYPED_REAL_COLUMNS) + " characters, as typed in the dialog";
    // Text wider than the dialog field is refused before it is read.
    if (text.empty() || text.size() > static_cast<size_t>(control::TYPED_REAL_COLUMNS)) {
        error = wants + ", not '" + std::string(text) + "'";
        return false;
    }
    try {
        value = control::typed_real(text, option);
    } catch (const IoError&) {
        error = wants + ", not '" + std::string(text) + "'";
        return false;
    }
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(value >= 0.0f && value <= 1.0f)) {
        error = wants + ": '" + std::string(text) + "' is outside 0..1";
        return false;
    }
    return true;
}

bool parse_template(std::string_view text, std::optional<int32_t>& ms, std::string& error) {
    if (text == "auto") {
        // "auto" leaves no time, so the most typical beat is used.
        ms.reset();
    } else if (const auto v = parse_integer<int32_t>(text)) {
        ms = *v;
    } else {
        error = "--template wants a time in ms or 'auto', not '" + std::string(text) + "'";
        return false;
    }
    return true;
}

bool parse_start(std::string_view text, double& seconds, std::string& error) {
    const auto v = parse_decimal(text);
    // Zero is accepted and negatives are refused.
    if (!v || *v < 0) {
        error = "--start expects a time in seconds, 0 or more";
        return false;
    }
    seconds = *v;
    return true;
}

bool parse_gain(std::string_view text, std::optional<double>& gain, std::string& error) {
    gain = parse_decimal(text);
    // Zero is refused, as is text that does not parse.
    if (!gain || *gain <= 0) {
        error = "--gain expects a positive number of microvolts";
        return false;
    }
    return true;
}

}  // namespace atmap::app
