// The quality table: one row per measured beat, RFC 4180 CSV with a header
// row, written by batch analysis and read by the maps and the scoring. Its
// columns are listed once (quality_columns), each with how it is written
// from a beat record and read back into one, so a new per-lead measure is
// one more entry. Readers find columns by name, so their order and any
// further columns do not matter:
//   recording, beat, time_ms, corr, lag_ms   the beat and its match
//   at_01..at_64    integer activation times, ms relative to the beat
//                   (stored position - 100); empty where none was found
//   flags           LEAD:edge (activation at the edge of the search,
//                   position 3 or 198), LEAD:flat (no downstroke at all)
//                   or LEAD:edited (a hand correction, see edits.hpp),
//                   in lead order, separated by ';', e.g. 12:edge;40:flat;
//                   with bad-lead detection, LEAD:bad-flat, bad-saturated,
//                   bad-hum, bad-noisy or bad-unlike on every beat of a bad lead,
//                   and with repair LEAD:repaired on the beats of a bad lead
//                   measured on its neighbours' interpolation
//   atf_01..atf_64  (optional) the sub-millisecond times, same reference
//   rt_01..rt_64    (optional, written when recovery is measured) recovery
//                   times, same reference, to the hundredth; a lead without
//                   one is flagged LEAD:no-rt or LEAD:rt-edge in `flags`,
//                   after its activation flag (12:edge;12:no-rt)
//   ari_01..ari_64  (optional, with rt_) activation-recovery intervals, rt
//                   minus atf (or at where there is no atf)
//   qrs_onset_ms, qrs_end_ms, t_end_ms   (optional, with rt_ or ref_ms) the
//                   beat's fiducials from the leads' RMS signal, same reference
//   qrs_ms, qt_ms   QRS duration (end - onset) and QT interval (T end - onset)
//   rr_ms           the interval from the table's previous beat
//   tat_ms          total activation time (latest - earliest activation)
//   rt_sd_ms, ari_sd_ms   standard deviations of the leads' rt_ and ari_
//                   (qrs_ms..ari_sd_ms are written from the others and not read)
//   ref_ms          (optional) where the row's times count from, ms after
//                   time_ms: the QRS onset's nearest ms with --reference qrs-onset
// The reader refuses values no analysis writes, so that a damaged table
// cannot make the maps or the scoring run away: activation times (at_,
// atf_) lie within +-100 ms of the beat by construction and are refused
// beyond +-1000 ms, and so are recovery times and ARIs (rt_, ari_); beat times (time_ms) outside 0..10^7 ms (far longer
// than any recording) are refused too.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/beat_record.hpp"
#include "common/error.hpp"

namespace atmap::analysis {

inline constexpr double MAX_ACTIVATION_MS = 1000.0;  // |at_|, |atf_| accepted
inline constexpr double MAX_BEAT_TIME_MS = 1e7;      // time_ms accepted from 0

struct QualityTable {
    std::vector<BeatRecord> beats;  // in file order
    bool fractional = false;        // the atf_ columns are present
    bool recovery = false;          // the rt_ and ari_ columns are present
    bool referred = false;          // the ref_ms column is present (times from the QRS onset)
};

// One column: its header, whether a table must have it, and how a cell is
// written and read (read throws std::invalid_argument saying what is wrong).
// A cell is written by a plain function appending its text to a line (a
// table has tens of thousands of cells a recording): the column itself
// says which lead, family or per-beat value it writes. A number's cell is
// also laid in place by `put`, at most `room` characters at p, returning
// their end, or null with nothing laid where the value is not a short
// number (then `append` writes it); a text column has no put.
struct QualityColumn {
    using Append = void (*)(std::string& out, const BeatRecord&, const QualityColumn&);
    using Put = char* (*)(char* p, const BeatRecord&, const QualityColumn&);
    std::string name;
    bool required = true;
    Append append = nullptr;
    Put put = nullptr;
    size_t room = 0;
    std::function<void(std::string_view cell, BeatRecord&)> read;
    bool plain = false;  // the text never needs CSV quoting (numbers)
    size_t lead = 0;     // index lead - 1 of a per-lead column
    std::array<std::optional<double>, LEADS> BeatRecord::*family = nullptr;  // a per-lead hundredths family
    std::optional<double> (*value)(const BeatRecord&) = nullptr;              // a per-beat ms column

    // The cell's text, unquoted.
    std::string text(const BeatRecord& b) const {
        std::string s;
        append(s, b, *this);
        return s;
    }
};

// The columns in the order they are written: with the recovery columns or
// without, and with the reference column (ref_ms) or without.
const std::vector<QualityColumn>& quality_columns(bool recovery = false, bool reference = false);

// The whole table text: header, then one row per record.
std::string quality_table_text(const std::vector<BeatRecord>& beats, bool recovery = false, bool reference = false);
// The header line alone, and one record's line (each ending CR LF).
std::string quality_header(bool recovery = false, bool reference = false);
std::string quality_row(const BeatRecord& beat, bool recovery = false, bool reference = false);
void append_quality_row(std::string& out, const BeatRecord& beat, bool recovery = false, bool reference = false);

// A table's text. Throws FormatError naming the source and line.
QualityTable parse_quality_table(std::string_view text, const std::string& source);

// The flags column: "" when none; throws std::invalid_argument on a bad item.
// A lead's recovery flag follows its activation flag; parse_flags puts the
// recovery flags into *recovery (and refuses them when it is null).
std::string format_flags(const LeadFlags& flags, const LeadFlags& recovery = {});
void append_flags(std::string& out, const LeadFlags& flags, const LeadFlags& recovery = {});
LeadFlags parse_flags(std::string_view text, LeadFlags* recovery = nullptr);

}  // namespace atmap::analysis
