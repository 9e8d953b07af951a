#include "analysis/beat_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "activation/beat_table.hpp"
#include "activation/fiducials.hpp"
#include "activation/recovery.hpp"
#include "activation/window.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {

// A time as the table's two decimals read back.
double hundredths(double ms) { return decimal_value(ms, 2); }

}  // namespace

std::optional<double> BeatRecord::map_time(int lead) const {
    if (const LeadFlag f = flags[lead - 1]; f != LeadFlag::None && f != LeadFlag::Edited && f != LeadFlag::Repaired)
        return std::nullopt;
    if (atf[lead - 1]) return atf[lead - 1];
    if (at[lead - 1]) return static_cast<double>(*at[lead - 1]);
    return std::nullopt;
}

namespace {

// A lead without a downstroke is flat; one whose steepest fall is at the
// search's edge is flagged so.
LeadFlag flag_of(bool downstroke, int32_t position) {
    if (!downstroke) return LeadFlag::Flat;
    return position == activation::FIRST_POSITION || position == activation::LAST_POSITION ? LeadFlag::Edge
                                                                                           : LeadFlag::None;
}

}  // namespace

LeadFlag lead_flag(const RecordingState& rec, int32_t t, int lead, int32_t position) {
    return flag_of(activation::has_downstroke(t, lead, rec), position);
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

// The sample standard deviation of the present values; none for fewer than two.
std::optional<double> deviation(const std::array<std::optional<double>, LEADS>& values) {
    double n = 0.0, sum = 0.0, squares = 0.0;
    for (const auto& v : values)
        if (v) {
            ++n;
            sum += *v;
        }
    if (n < 2.0) return std::nullopt;
    const double mean = sum / n;
    for (const auto& v : values)
        if (v) squares += (*v - mean) * (*v - mean);
    return std::sqrt(squares / (n - 1.0));
}

}  // namespace

std::optional<double> total_activation_time(const BeatRecord& beat) {
    std::optional<double> lo, hi;
    for (int lead = 1; lead <= LEADS; ++lead)
        if (const auto t = beat.map_time(lead)) {
            lo = lo ? std::min(*lo, *t) : *t;
            hi = hi ? std::max(*hi, *t) : *t;
        }
    if (!lo) return std::nullopt;
    return *hi - *lo;
}

std::optional<double> recovery_dispersion(const BeatRecord& beat) { return deviation(beat.rt); }
std::optional<double> ari_dispersion(const BeatRecord& beat) { return deviation(beat.ari); }

void refer_to_qrs_onset(std::vector<BeatRecord>& beats) {
    for (BeatRecord& b : beats) {
        if (!b.qrs_onset) {
            // No onset to count from: the beat keeps no times rather than times from another origin.
            b.at = {};
            b.atf = {};
            b.rt = {};
            b.qrs_end.reset();
            b.t_end.reset();
            continue;
        }
        const double shift = std::round(*b.qrs_onset);
        b.reference_ms += shift;
        const auto move = [&](std::optional<double>& v) {
            if (v) v = hundredths(*v - shift);
        };
        for (size_t i = 0; i < LEADS; ++i) {
            if (b.at[i]) b.at[i] = *b.at[i] - static_cast<int>(shift);
            move(b.atf[i]);
            move(b.rt[i]);
        }
        move(b.qrs_onset);
        move(b.qrs_end);
        move(b.t_end);
    }
}

namespace {

void store_recovery(const activation::RecoveryTime& rt, int lead, BeatRecord& r) {
    const auto i = static_cast<size_t>(lead - 1);
    if (rt.kind == activation::Upstroke::Found) r.rt[i] = hundredths(rt.ms);
    else r.rt_flags[i] = rt.kind == activation::Upstroke::AtEdge ? LeadFlag::RtEdge : LeadFlag::NoRt;
    r.ari[i] = activation_recovery_interval(r, lead);
}

// The recovery measures of every lead of r, the beat at row t, from the beat alone.
void measure_recovery(const RecordingState& rec, int32_t t, std::optional<int32_t> next_beat, BeatRecord& r) {
    for (int lead = 1; lead <= LEADS; ++lead) {
        // A flagged activation says nothing of where the lead's QRS ends.
        store_recovery(activation::recovery_time(rec, t, lead, r.map_time(lead), next_beat), lead, r);
    }
}

}  // namespace

namespace {

// Row b's activation measures from the beat's differences of every lead,
// worked out once; from each lead's samples where they do not fit 16 bits.
// Either gives the same flags and times.
void measure_activation(const RecordingState& rec, const ActivationState& act, int b, int half,
                        activation::BeatDifferences& differences, BeatRecord& r) {
    const int32_t t = act.BEAT_TIMES(b);
    const bool kept = activation::beat_differences(t, rec, differences);
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const int32_t p = act.AT_TABLE(b, lead);
        // A downstroke is a difference below zero; the least tells whether there is one.
        r.flags[i] = flag_of(kept ? differences.least[i] < 0 : activation::has_downstroke(t, lead, rec), p);
        if (p == 0) continue;
        r.at[i] = p - AT_BEFORE;
        const double offset = (kept ? activation::fractional_position(differences, lead, p, half)
                                    : activation::fractional_position(rec, t, lead, p, half)) -
                              p;
        r.atf[i] = hundredths(p - AT_BEFORE + offset);
    }
}

// Row b into r, a fresh record.
void fill_record(const RecordingState& rec, const ActivationState& act, int b, int half, bool recovery,
                 activation::BeatDifferences& differences, BeatRecord& r) {
    r.beat = b;
    const int32_t t = act.BEAT_TIMES(b);
    r.time_ms = t;
    measure_activation(rec, act, b, half, differences, r);
    if (recovery)
        measure_recovery(rec, t, b < act.BEAT_COUNT ? std::optional<int32_t>(act.BEAT_TIMES(b + 1)) : std::nullopt, r);
}

}  // namespace

BeatRecord beat_record(const RecordingState& rec, const ActivationState& act, int b, int half, bool recovery) {
    activation::BeatDifferences differences;
    BeatRecord r;
    fill_record(rec, act, b, half, recovery, differences, r);
    return r;
}

std::vector<std::optional<int32_t>> measure_fiducials(const RecordingState& rec, const ActivationState& act,
                                                     std::vector<BeatRecord>& beats) {
    std::vector<std::optional<int32_t>> others(beats.size());
    for (size_t b = 0; b < beats.size(); ++b) {
        const int beat = static_cast<int>(b) + 1;
        const int32_t t = act.BEAT_TIMES(beat);
        const activation::Fiducials f = activation::beat_fiducials(
            rec, t, beat < act.BEAT_COUNT ? std::optional<int32_t>(act.BEAT_TIMES(beat + 1)) : std::nullopt);
        const auto rounded = [](const std::optional<double>& v) {
            return v ? std::optional<double>(hundredths(*v)) : std::nullopt;
        };
        beats[b].qrs_onset = rounded(f.qrs_onset);
        beats[b].qrs_end = rounded(f.qrs_end);
        beats[b].t_end = rounded(f.t_end);
        if (beat > 1) beats[b].rr = t - act.BEAT_TIMES(beat - 1);
        if (f.another_qrs) others[b] = t + static_cast<int32_t>(std::floor(*f.another_qrs));
    }
    return others;
}

std::vector<BeatRecord> beat_records(const RecordingState& rec, const ActivationState& act,
                                     const std::string& recording, int half, bool recovery) {
    std::vector<BeatRecord> out;
    out.reserve(static_cast<size_t>(act.BEAT_COUNT));
    activation::BeatDifferences differences;  // one beat's at a time
    for (int b = 1; b <= act.BEAT_COUNT; ++b) {
        BeatRecord& r = out.emplace_back();  // filled where it stays
        fill_record(rec, act, b, half, false, differences, r);
        r.recording = recording;
    }
    if (!recovery) return out;
    const std::vector<std::optional<int32_t>> others = measure_fiducials(rec, act, out);
    // A lead's beats are measured together: each beat's upstroke is aligned
    // to the lead's mean T wave.
    std::vector<activation::LeadBeat> beats(out.size());
    for (int lead = 1; lead <= LEADS; ++lead) {
        for (size_t b = 0; b < out.size(); ++b) {
            const int32_t t = act.BEAT_TIMES(static_cast<int>(b) + 1);
            // A flagged activation says nothing of where the lead's QRS ends.
            beats[b] = {t, out[b].map_time(lead),
                        b + 1 < out.size() ? std::optional<int32_t>(act.BEAT_TIMES(static_cast<int>(b) + 2)) : std::nullopt,
                        others[b]};
        }
        const std::vector<activation::RecoveryTime> rts = activation::aligned_recovery_times(rec, lead, beats);
        for (size_t b = 0; b < out.size(); ++b) store_recovery(rts[b], lead, out[b]);
    }
    return out;
}

}  // namespace atmap::analysis
