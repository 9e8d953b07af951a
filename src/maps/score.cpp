// Beat matching is greedy in table order (which is time order within a
// recording): each table beat takes the nearest true beat not yet taken.
#include "maps/score.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"

namespace atmap::maps {

namespace {

// A true instant lies within the quality table's reach of a beat time.
constexpr double MIN_INSTANT = -analysis::MAX_ACTIVATION_MS;
// parse_truth rejects act_, rt_ and fiducial values outside these bounds, which reach
// MAX_ACTIVATION_MS beyond the beat-time range on each side.
constexpr double MAX_INSTANT = analysis::MAX_BEAT_TIME_MS + analysis::MAX_ACTIVATION_MS;

// Takes the errors by value, so it can overwrite them with their absolute values and reorder them.
// Callers move their vectors in. Empty input returns count 0 and zeros for the other fields.
ErrorStats stats_of(std::vector<double> errors) {
    ErrorStats s;
    s.count = errors.size();
    if (errors.empty()) return s;
    double sum = 0.0, sum_abs = 0.0;
    for (double& e : errors) {
        sum += e;
        sum_abs += std::abs(e);
        // The signed value has already gone into sum, so only the percentile sees the absolute
        // value stored here.
        e = std::abs(e);
    }
    s.mean = sum / static_cast<double>(errors.size());
    s.mean_abs = sum_abs / static_cast<double>(errors.size());
    // Nearest rank: the smallest value with at least 95 % of the values at or below it.
    const auto rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(errors.size())));
    // size is at least 1 here, so rank is at least 1 and rank - 1 cannot wrap. For example, with
    // 10 errors: ceil(9.5) = 10, so index 9 holds the largest.
    std::nth_element(errors.begin(), errors.begin() + static_cast<long>(rank - 1), errors.end());
    s.p95_abs = errors[rank - 1];
    return s;
}

std::string fixed(double v, int decimals, size_t width) { return right_aligned(fixed_text(v, decimals), width); }

std::string stats_columns(const ErrorStats& s) {
    // An empty cell keeps the same width as a filled one: 7 for the count, then a dash
    // right-aligned in each of three 9-wide columns.
    if (s.count == 0) return fixed(0, 0, 7) + "        -        -        -";
    return fixed(static_cast<double>(s.count), 0, 7) + fixed(s.mean, 3, 9) + fixed(s.mean_abs, 3, 9) +
           fixed(s.p95_abs, 3, 9);
}

}  // namespace

// Cuts at the last '/' or '\\', then drops a case-sensitive ".dat" only when something precedes
// it. For example, "dir/abc.dat" gives "abc", "x\\b.DAT" gives "b.DAT" and ".dat" stays ".dat".
std::string recording_stem(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dat") name.remove_suffix(4);
    return std::string(name);
}

std::vector<TruthBeat> parse_truth(std::string_view text, const std::string& source) {
    auto fail = [&](size_t line, const std::string& what) { return format_error(source, line, what); };
    const auto records = read_records(text, source);
    std::vector<std::string> header = {"recording", "beat", "time_ms", "class"};
    for (int lead = 1; lead <= LEADS; ++lead) header.push_back(lead_column("act_", lead));
    std::vector<std::string> with_recovery = header;
    for (int lead = 1; lead <= LEADS; ++lead) with_recovery.push_back(lead_column("rt_", lead));
    std::vector<std::string> with_fiducials = with_recovery;
    for (const char* name : {"qrs_onset_ms", "qrs_end_ms", "t_end_ms"}) with_fiducials.push_back(name);
    if (!records.empty() && records[0] == with_recovery) header = with_recovery;
    if (!records.empty() && records[0] == with_fiducials) header = with_fiducials;
    if (records.empty() || records[0] != header)
        throw fail(1, "not a truth file (expected the header recording,beat,time_ms,class,act_01..act_64)");
    std::vector<TruthBeat> truth;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        // A record that is a single empty field is skipped rather than failing the field-count
        // check.
        if (f.size() == 1 && f[0].empty()) continue;
        if (f.size() != header.size()) throw fail(r + 1, "expected " + std::to_string(header.size()) + " fields");
        TruthBeat t;
        t.recording = recording_stem(f[0]);
        const auto beat = parse_decimal(f[1]);
        const auto time = parse_decimal(f[2]);
        if (!beat || !time || (f[3] != "normal" && f[3] != "ectopic")) throw fail(r + 1, "bad beat, time or class");
        // The negated test also fails on NaN, and the floor test rejects fractions such as 3.5.
        if (!(*beat >= 0.0 && *beat <= MAX_TRUTH_BEAT && *beat == std::floor(*beat)))
            throw fail(r + 1, "beat is not a whole number 0.." + fixed_text(MAX_TRUTH_BEAT, 0) + ": '" + f[1] + "'");
        if (!(*time >= 0.0 && *time <= analysis::MAX_BEAT_TIME_MS))
            throw fail(r + 1, "time_ms is outside 0.." + fixed_text(analysis::MAX_BEAT_TIME_MS, 0) + " ms: '" + f[2] + "'");
        t.beat = static_cast<int>(*beat);
        t.time_ms = *time;
        t.ectopic = f[3] == "ectopic";
        // recovery and fiducials start as NaN because the base header has no such columns. instant
        // needs no fill, since every accepted header has all act_ columns.
        t.recovery.fill(std::numeric_limits<double>::quiet_NaN());
        t.fiducials.fill(std::numeric_limits<double>::quiet_NaN());
        for (size_t c = 4; c < header.size(); ++c) {
            const std::string& v = f[c];
            const auto x = parse_decimal(v);
            // An empty cell is allowed and becomes NaN. Only a non-empty cell that does not parse
            // is an error.
            if (!v.empty() && !x) throw fail(r + 1, header[c] + " is not a number: '" + v + "'");
            if (x && !(*x >= MIN_INSTANT && *x <= MAX_INSTANT))
                throw fail(r + 1, header[c] + " is outside " + fixed_text(MIN_INSTANT, 0) + ".." +
                                      fixed_text(MAX_INSTANT, 0) + " ms: '" + v + "'");
            const double value = x ? *x : std::numeric_limits<double>::quiet_NaN();
            // Field offsets 0..LEADS-1 go to instant, LEADS..2*LEADS-1 to recovery, and the rest
            // to fiducials. For example, field 4 + LEADS + 2 lands in recovery[2], which is rt_03.
            if (c - 4 >= 2 * LEADS) t.fiducials[c - 4 - 2 * LEADS] = value;
            else (c - 4 < LEADS ? t.instant : t.recovery)[(c - 4) % LEADS] = value;
        }
        truth.push_back(std::move(t));
    }
    return truth;
}

Score score_table(const std::vector<TruthBeat>& truth, const analysis::QualityTable& table) {
    Score s;
    s.fractional = table.fractional;
    std::map<std::string, std::vector<const TruthBeat*>> by_recording;
    for (const TruthBeat& t : truth) {
        auto& list = by_recording[t.recording];
        // recordings lists each recording once, in order of first appearance in the truth, even
        // though the map itself is sorted by name.
        if (list.empty()) s.recordings.push_back(t.recording);
        list.push_back(&t);
        // This counts every normal beat of the truth, whether or not the table has rows for its
        // recording.
        s.normal_beats += !t.ectopic;
    }
    // operator[] inserts false for a beat not yet seen, so every truth beat starts untaken.
    std::map<const TruthBeat*, bool> taken;
    std::array<std::vector<double>, LEADS> err_int, err_frac;
    std::vector<double> err_rt, err_ari;
    std::array<std::vector<double>, 3> err_fiducial;
    for (const analysis::BeatRecord& b : table.beats) {
        const auto it = by_recording.find(recording_stem(b.recording));
        // Rows of recordings absent from the truth are skipped before table_beats is counted, so
        // they do not lower the PPV.
        if (it == by_recording.end()) continue;
        ++s.table_beats;
        const TruthBeat* nearest = nullptr;
        for (const TruthBeat* t : it->second) {
            const double d = std::abs(t->time_ms - b.time_ms);
            // The comparison is strict, so on a tie the earlier truth beat wins. Matching is
            // greedy in table order. For example, with a true beat at 1000 ms and table rows at
            // 1060 then 1010, the first row takes 1000 and the second is left unmatched.
            if (d <= MATCH_WINDOW_MS && !taken[t] && (!nearest || d < std::abs(nearest->time_ms - b.time_ms)))
                nearest = t;
        }
        // An unmatched row stays in table_beats without raising matched, which lowers the PPV.
        if (!nearest) continue;
        taken[nearest] = true;
        // A match to an ectopic beat still marks it taken, so no later row can claim it, and it
        // adds no errors.
        if (nearest->ectopic) {
            ++s.on_ectopic;
            continue;
        }
        ++s.matched;
        // Truth instants count from the recording's start. For example, time 2000, reference 0 and
        // at 35 give 2035, which against a true 2030 is an error of +5.
        const double origin = b.time_ms + b.reference_ms;  // where the row's times count from
        for (int lead = 1; lead <= LEADS; ++lead) {
            const double truth_instant = nearest->instant[lead - 1];
            // A flagged lead, or one with no true instant, is left out of both the integer and the
            // fractional errors.
            if (b.flags[lead - 1] != analysis::LeadFlag::None || std::isnan(truth_instant)) continue;
            if (b.at[lead - 1]) err_int[lead - 1].push_back(origin + *b.at[lead - 1] - truth_instant);
            if (b.atf[lead - 1]) err_frac[lead - 1].push_back(origin + *b.atf[lead - 1] - truth_instant);
        }
        const std::optional<double> measured[3] = {b.qrs_onset, b.qrs_end, b.t_end};
        for (size_t f = 0; f < 3; ++f) {
            if (std::isnan(nearest->fiducials[f])) continue;
            // This counts true fiducials even where the table measured none, giving the "of"
            // figure in the report.
            ++s.fiducials_true[f];
            if (measured[f]) err_fiducial[f].push_back(origin + *measured[f] - nearest->fiducials[f]);
        }
        // When the table has no recovery, the loop never runs, so recovery_leads stays 0 and
        // s.recovery ends false.
        for (int lead = 1; lead <= LEADS && table.recovery; ++lead) {
            const double truth_rt = nearest->recovery[lead - 1];
            if (std::isnan(truth_rt)) continue;
            ++s.recovery_leads;
            const auto& rt = b.rt[lead - 1];
            if (!rt) continue;
            ++s.recovered;
            err_rt.push_back(origin + *rt - truth_rt);
            const auto& ari = b.ari[lead - 1];
            // An ARI is a duration, so there is no origin shift. It is compared with true rt minus
            // true instant, and only on unflagged leads that have a true instant.
            if (ari && b.flags[lead - 1] == analysis::LeadFlag::None && !std::isnan(nearest->instant[lead - 1]))
                err_ari.push_back(*ari - (truth_rt - nearest->instant[lead - 1]));
        }
    }
    // Because this throws first, table_beats is nonzero in the division below.
    if (s.table_beats == 0) throw FormatError("no beat of the table belongs to a recording of the truth file");
    // Sensitivity is 0 when the truth has no normal beats.
    s.sensitivity = s.normal_beats ? static_cast<double>(s.matched) / static_cast<double>(s.normal_beats) : 0.0;
    s.ppv = static_cast<double>(s.matched) / static_cast<double>(s.table_beats);
    std::vector<double> all_int, all_frac;
    for (int j = 0; j < LEADS; ++j) {
        // Each lead's errors are copied into the pooled vectors before being moved into stats_of.
        // Reversing the order would pool moved-from vectors.
        all_int.insert(all_int.end(), err_int[j].begin(), err_int[j].end());
        all_frac.insert(all_frac.end(), err_frac[j].begin(), err_frac[j].end());
        s.lead_int[j] = stats_of(std::move(err_int[j]));
        s.lead_frac[j] = stats_of(std::move(err_frac[j]));
    }
    s.all_int = stats_of(std::move(all_int));
    s.all_frac = stats_of(std::move(all_frac));
    // This is true only when table.recovery was set and some matched normal lead had a true
    // recovery instant.
    s.recovery = s.recovery_leads > 0;
    s.all_rt = stats_of(std::move(err_rt));
    s.all_ari = stats_of(std::move(err_ari));
    for (size_t f = 0; f < 3; ++f) s.fiducial[f] = stats_of(std::move(err_fiducial[f]));
    return s;
}

std::string format_score(const Score& s) {
    std::string out = "recordings:";
    for (const auto& r : s.recordings) out += ' ' + printable(r);  // a file's names: no raw control byte on the terminal
    out += "\nbeat detection (match window +-75 ms)\n";
    out += "  true normal beats " + std::to_string(s.normal_beats) + ", table beats " + std::to_string(s.table_beats) +
           ", matched " + std::to_string(s.matched) + ", on ectopic beats " + std::to_string(s.on_ectopic) + "\n";
    out += "  sensitivity " + fixed(100.0 * s.sensitivity, 1, 0) + " %, positive predictive value " +
           fixed(100.0 * s.ppv, 1, 0) + " %\n";
    out += "activation-time error, ms (measured - true)\n";
    const std::string columns = "      n     mean      mae      p95";
    out += "    integer (at_)                      ";
    out += s.fractional ? "   fractional (atf_)\n" : "\n";
    out += "lead" + columns + (s.fractional ? columns : "") + "\n";
    auto line = [&](const std::string& name, const ErrorStats& i, const ErrorStats& f) {
        // Short lead names are padded to four characters ("all" becomes "all ") so that the stats
        // columns line up.
        std::string l = name + std::string(name.size() < 4 ? 4 - name.size() : 0, ' ') + stats_columns(i);
        if (s.fractional) l += stats_columns(f);
        return l + '\n';
    };
    for (int lead = 1; lead <= LEADS; ++lead)
        out += line(std::to_string(lead), s.lead_int[lead - 1], s.lead_frac[lead - 1]);
    out += line("all", s.all_int, s.all_frac);
    if (!s.fractional) out += "(the table has no atf_ columns: no fractional times to score)\n";
    if (s.recovery) {
        out += "recovery-time and ARI error, ms (measured - true), all leads\n";
        out += "    " + columns + "\n";
        out += "rt  " + stats_columns(s.all_rt) + "\n";
        out += "ari " + stats_columns(s.all_ari) + "\n";
        // recovery_leads is nonzero whenever score_table set s.recovery, so this division has a
        // divisor above zero.
        out += "  leads with a recovery time " + std::to_string(s.recovered) + " of " + std::to_string(s.recovery_leads) +
               " (" + fixed(100.0 * static_cast<double>(s.recovered) / static_cast<double>(s.recovery_leads), 1, 0) +
               " %)\n";
    }
    // The section is printed only when some fiducial error was recorded. True fiducials with no
    // measured values alone do not print it.
    if (s.fiducial[0].count + s.fiducial[1].count + s.fiducial[2].count > 0) {
        out += "fiducial error, ms (measured - true)\n";
        out += "         " + columns + "   found\n";
        // Each name is nine characters wide, matching the nine-space indent of the header line
        // above.
        const char* names[3] = {"onset    ", "qrs end  ", "t end    "};
        for (size_t f = 0; f < 3; ++f)
            out += names[f] + stats_columns(s.fiducial[f]) + "  " + std::to_string(s.fiducial[f].count) + " of " +
                   std::to_string(s.fiducials_true[f]) + "\n";
    }
    return out;
}

}  // namespace atmap::maps
