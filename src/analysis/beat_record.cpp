#include "analysis/beat_record.hpp"

#include <charconv>

#include "activation/beat_table.hpp"
#include "activation/recovery.hpp"
#include "activation/window.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {

// A time as the table's two decimals read back.
double hundredths(double ms) { return decimal_value(ms, 2); }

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

std::optional<double> activation_recovery_interval(const BeatRecord& beat, int lead) {
    const auto i = static_cast<size_t>(lead - 1);
    if (!beat.rt[i]) return std::nullopt;
    if (beat.atf[i]) return hundredths(*beat.rt[i] - *beat.atf[i]);
    if (beat.at[i]) return hundredths(*beat.rt[i] - *beat.at[i]);
    return std::nullopt;
}

namespace {

// The recovery measures of every lead of r, the beat at row t.
void measure_recovery(const RecordingState& rec, int32_t t, std::optional<int32_t> next_beat, BeatRecord& r) {
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        // A flagged activation says nothing of where the lead's QRS ends.
        const std::optional<double> activation = r.map_time(lead);
        const activation::RecoveryTime rt = activation::recovery_time(rec, t, lead, activation, next_beat);
        if (rt.kind == activation::Upstroke::Found) r.rt[i] = hundredths(rt.ms);
        else r.rt_flags[i] = rt.kind == activation::Upstroke::AtEdge ? LeadFlag::RtEdge : LeadFlag::NoRt;
        r.ari[i] = activation_recovery_interval(r, lead);
    }
}

}  // namespace

BeatRecord beat_record(const RecordingState& rec, const ActivationState& act, int b, int half, bool recovery) {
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
    if (recovery)
        measure_recovery(rec, t, b < act.BEAT_COUNT ? std::optional<int32_t>(act.BEAT_TIMES(b + 1)) : std::nullopt, r);
    return r;
}

std::vector<BeatRecord> beat_records(const RecordingState& rec, const ActivationState& act,
                                     const std::string& recording, int half, bool recovery) {
    std::vector<BeatRecord> out;
    out.reserve(static_cast<size_t>(act.BEAT_COUNT));
    for (int b = 1; b <= act.BEAT_COUNT; ++b) {
        out.push_back(beat_record(rec, act, b, half, recovery));
        out.back().recording = recording;
    }
    return out;
}

}  // namespace atmap::analysis
