/*
 * Reads and writes the sidecar file of hand corrections and lays those corrections over beat
 * records. edits_text writes the header and then one CSV row per edit. parse_edits reads that text
 * back, checking each row and turning every row error into a FormatError that names the line.
 * apply_edits matches each edit to a beat by recording stem and beat time, drops excluded beats
 * and overwrites corrected leads, taking edits in list order.
 */
#include "analysis/edits.hpp"

#include <cmath>
#include <stdexcept>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {
namespace {

// parse_edits compares the first record with this list exactly, so renaming or reordering a column
// stops existing files from being read.
const std::vector<std::string> HEADER = {"recording", "beat_ms", "lead", "measure", "automatic", "corrected"};

// Beat times are written with at most two decimals: a hundredth apart is another beat.
constexpr double SAME_BEAT_MS = 0.005;

// None becomes an empty cell, which optional_number reads back as none.
std::string value_text(const std::optional<double>& v) { return v ? fixed_text(*v, 2) : std::string(); }

// The loop runs only while a point remains, so zeros before the point are kept: "1200.00" becomes
// "1200.0", then "1200.", then "1200", and stops there.
std::string beat_text(double ms) {
    std::string t = fixed_text(ms, 2);
    // 1234.50 -> 1234.5, 1234.00 -> 1234: the table's own spelling.
    while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
        const bool point = t.back() == '.';
        t.pop_back();
        if (point) break;
    }
    return t;
}

// An empty cell means none, while any other cell must parse; the column name goes into the error
// message.
std::optional<double> optional_number(std::string_view cell, const char* column) {
    if (cell.empty()) return std::nullopt;
    const auto v = parse_decimal(cell);
    if (!v) throw std::invalid_argument(std::string(column) + " is not a number: '" + std::string(cell) + "'");
    return v;
}

}  // namespace

std::filesystem::path edits_path(const std::filesystem::path& recording) {
    return recording.parent_path() / (recording.stem().string() + "edits.csv");
}

// A whole-beat edit (lead 0) writes an empty lead cell, which parse_edits requires for "excluded"
// rows.
std::string edits_text(const std::vector<Edit>& edits) {
    std::string out;
    auto line = [&out](const std::vector<std::string>& fields) {
        for (size_t f = 0; f < fields.size(); ++f) out += (f > 0 ? "," : "") + csv_field(fields[f]);
        out += "\r\n";
    };
    line(HEADER);
    for (const Edit& e : edits)
        line({e.recording, beat_text(e.beat_ms), e.lead > 0 ? std::to_string(e.lead) : std::string(),
              e.measure == EditMeasure::At ? "at" : "excluded", value_text(e.automatic), value_text(e.corrected)});
    return out;
}

std::vector<Edit> parse_edits(std::string_view text, const std::string& source) {
    const auto records = read_records(text, source);
    if (records.empty() || records[0] != HEADER)
        throw format_error(source, 1, "the header is not recording,beat_ms,lead,measure,automatic,corrected");
    std::vector<Edit> edits;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        if (f.size() == 1 && f[0].empty()) continue;  // a blank line
        try {
            if (f.size() != HEADER.size())
                throw std::invalid_argument(std::to_string(f.size()) + " fields, the header has 6");
            Edit e;
            e.recording = f[0];
            const auto beat = parse_decimal(f[1]);
            if (!beat) throw std::invalid_argument("beat_ms is not a number: '" + f[1] + "'");
            e.beat_ms = *beat;
            if (f[3] == "at") {
                const auto lead = parse_integer(f[2]);
                if (!lead || *lead < 1 || *lead > LEADS)
                    throw std::invalid_argument("lead is not 1..64: '" + f[2] + "'");
                e.lead = *lead;
            } else if (f[3] == "excluded") {
                if (!f[2].empty()) throw std::invalid_argument("an excluded beat names no lead");
                e.measure = EditMeasure::Excluded;
            } else {
                throw std::invalid_argument("measure is neither at nor excluded: '" + f[3] + "'");
            }
            e.automatic = optional_number(f[4], "automatic");
            e.corrected = optional_number(f[5], "corrected");
            edits.push_back(std::move(e));
        } catch (const std::invalid_argument& e) {
            throw format_error(source, r + 1, e.what());
        }
    }
    return edits;
}

// SAME_BEAT_MS is half a hundredth, so 1234.5 matches a beat at 1234.504 but not one at 1234.51.
bool edit_applies(const Edit& e, const BeatRecord& b) {
    // A table names a recording by its path or by its name alone.
    return std::filesystem::path(e.recording).stem() == std::filesystem::path(b.recording).stem() &&
           std::fabs(e.beat_ms - b.time_ms) < SAME_BEAT_MS;
}

// When two edits name the same lead, the later one wins because both are applied in order. An
// exclusion drops the whole beat, even if edits also name its leads.
std::vector<BeatRecord> apply_edits(std::vector<BeatRecord> beats, const std::vector<Edit>& edits) {
    std::vector<BeatRecord> kept;
    for (BeatRecord& b : beats) {
        bool excluded = false;
        for (const Edit& e : edits) {
            if (!edit_applies(e, b)) continue;
            if (e.measure == EditMeasure::Excluded) {
                excluded = true;
                continue;
            }
            const auto i = static_cast<size_t>(e.lead - 1);
            // A correction of 12.6 sets atf to 12.6 and at to 13, and lround takes -2.5 to -3.
            // Clearing it empties both.
            b.atf[i] = e.corrected;
            b.at[i] = e.corrected ? std::optional<int>(static_cast<int>(std::lround(*e.corrected))) : std::nullopt;
            b.flags[i] = LeadFlag::Edited;
        }
        if (!excluded) kept.push_back(std::move(b));
    }
    return kept;
}

}  // namespace atmap::analysis
