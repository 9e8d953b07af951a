/*
 * Turns each beat of the activation table into a quality-table row. Each lead gets its flag, its
 * integer activation and its fractional activation, with both times taken relative to the beat by
 * subtracting AT_BEFORE.
 */
#include "maps/measured.hpp"

#include <limits>

#include "activation/beat_table.hpp"

namespace atmap::maps {

namespace {

constexpr int FIRST_POSITION = 3;
constexpr int LAST_POSITION = AT_WINDOW_LENGTH - 2;

}  // namespace

LeadFlag lead_flag(const RecordingState& rec, const ActivationState& act, int b, int lead) {
    if (!activation::HAS_DOWNSTROKE(act.BEAT_TIMES(b), lead, rec)) return LeadFlag::Flat;
    const int32_t v = act.AT_TABLE(b, lead);
    // Edge is judged on the stored position itself, before AT_BEFORE is taken off.
    return v == FIRST_POSITION || v == LAST_POSITION ? LeadFlag::Edge : LeadFlag::None;
}

std::vector<TableBeat> measured_beats(const RecordingState& rec, const ActivationState& act,
                                      const std::string& recording, int half) {
    std::vector<TableBeat> out;
    for (int b = 1; b <= act.BEAT_COUNT; ++b) {
        TableBeat row;
        row.recording = recording;
        row.beat = b;
        row.time_ms = act.BEAT_TIMES(b);
        row.corr = std::numeric_limits<double>::quiet_NaN();
        for (int lead = 1; lead <= LEADS; ++lead) {
            const int32_t v = act.AT_TABLE(b, lead);
            row.flags[lead - 1] = lead_flag(rec, act, b, lead);
            // A stored 0 means the lead has no activation: at and atf stay as TableBeat leaves
            // them, though the flag above is still set.
            if (v == 0) continue;
            row.at[lead - 1] = v - AT_BEFORE;
            row.atf[lead - 1] = activation::fractional_position(rec, act.BEAT_TIMES(b), lead, v, half) - AT_BEFORE;
        }
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace atmap::maps
