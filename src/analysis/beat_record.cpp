#include "analysis/beat_record.hpp"

#include <charconv>

#include "activation/beat_table.hpp"
#include "activation/window.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {

// A time as the table's two decimals read back.
double hundredths(double ms) { return *parse_decimal(fixed_text(ms, 2)); }

}  // namespace

std::optional<double> BeatRecord::map_time(int lead) const {
    if (const LeadFlag f = flags[lead - 1]; f != LeadFlag::None && f != LeadFlag::Edited) return std::nullopt;
    if (atf[lead - 1]) return atf[lead - 1];
    if (at[lead - 1]) return static_cast<double>(*at[lead - 1]);
    return std::nullopt;
}

LeadFlag lead_flag(const RecordingState& rec, int32_t t, int lead, int32_t position) {
    if (!activation::has_downstroke(t, lead, rec)) return LeadFlag::Flat;
    return position == activation::FIRST_POSITION || position == activation::LAST_POSITION ? LeadFlag::Edge
                                                                                           : LeadFlag::None;
}

double table_correlation(float corr) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, corr);
    return *parse_decimal(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

BeatRecord beat_record(const RecordingState& rec, const ActivationState& act, int b, int half) {
    BeatRecord r;
    r.beat = b;
    const int32_t t = act.BEAT_TIMES(b);
    r.time_ms = t;
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const int32_t p = act.AT_TABLE(b, lead);
        r.flags[i] = lead_flag(rec, t, lead, p);
        if (p == 0) continue;
        r.at[i] = p - AT_BEFORE;
        const double offset = activation::fractional_position(rec, t, lead, p, half) - p;
        r.atf[i] = hundredths(p - AT_BEFORE + offset);
    }
    return r;
}

std::vector<BeatRecord> beat_records(const RecordingState& rec, const ActivationState& act,
                                     const std::string& recording, int half) {
    std::vector<BeatRecord> out;
    out.reserve(static_cast<size_t>(act.BEAT_COUNT));
    for (int b = 1; b <= act.BEAT_COUNT; ++b) {
        out.push_back(beat_record(rec, act, b, half));
        out.back().recording = recording;
    }
    return out;
}

}  // namespace atmap::analysis
