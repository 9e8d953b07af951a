// One recording analysed without an operator: the steps an operator takes
// who accepts the given conditions, selects one template beat and computes
// once. The first four seconds are searched for candidates (with the no-data
// test), the template is chosen (by clicks, as the select command chooses,
// or the most typical beat), every candidate of the record is matched, and
// each accepted beat is measured. What it decides is returned as beat
// records and heard, as it happens, by the observers, which is where a
// caller logs, charts or counts. The interactive run keeps its own order of
// operations (the flow interleaves the operator's commands).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/beat_record.hpp"
#include "beats/recognise.hpp"
#include "common/error.hpp"
#include "common/state.hpp"
#include "conditioning/bad_leads.hpp"
#include "conditioning/condition.hpp"
#include "conditioning/repair.hpp"

namespace atmap::analysis {

struct Settings {
    Conditions conditions = default_conditions();
    // Times (ms) of clicks on the first four seconds, tried in order until
    // one selects a candidate that may be the template; empty: the most
    // typical beat is taken.
    std::vector<int32_t> template_clicks;
    int fit_half_width = activation::TROUGH_HALF_WIDTH;  // of the sub-millisecond fit
    bool recovery = false;  // also measure the recovery times and ARIs
    // Wander and hum removed from a copy of the samples before anything is
    // measured (off: the recording is measured as it is).
    conditioning::Options conditioning;
    // Bad leads found (on the samples as recorded and as conditioned) and
    // flagged bad-<cause> on every beat, against their neighbours on the layout.
    bool detect_bad = false;
    // The refined matching (beats/refine.hpp): wider alignment, ectopic beats
    // rejected; off: the operator's matching, byte for byte.
    bool refine = false;
    // Each beat's fiducials measured even without recovery (times that count
    // from the QRS onset need them); with recovery they always are.
    bool fiducials = false;
    // Bad leads found as for detect_bad, and each replaced by the spline
    // through the good leads of its panel before the measurement; their
    // times are flagged repaired (unless the measurement itself doubts
    // them: edge or flat), a bad lead that could not be repaired keeps its bad-<cause>.
    bool repair = false;
    conditioning::Places places = conditioning::grid_places();  // the layout's electrodes
    // Samples 1..gathered of `beats`' TIME_AXIS, LEAD_SIGNALS and MAGNITUDE
    // already hold the display leads of `conditions` from the recording given
    // (beats::gather_display_leads, as the batch reads the file): the
    // detection keeps them. Ignored where a conditioned copy is measured.
    int gathered = 0;
};

struct Observers {
    std::function<void(int32_t)> on_template;  // the template beat's time, before the matching
    beats::MatchObserver on_match;            // each candidate's outcome, latest candidate first
    std::function<void(int32_t)> on_beat;     // each beat's time, after its row is measured
};

struct Analysis {
    int32_t candidates = 0;        // R-wave candidates of the whole record
    int32_t template_time = 0;     // ms of the template beat
    std::vector<BeatRecord> beats; // the accepted beats in ascending time, with their correlation and lag
    std::vector<beats::MatchOutcome> outcomes;  // every candidate's outcome, latest candidate first
    std::vector<int32_t> candidate_times;       // ms of every candidate as detected, latest first
    int32_t lag_reach = MAX_LAG;                // ms either way the lag search went
    // The least correlation the refined matching decided with (its last
    // pass); empty: the classic matching.
    std::optional<float> refined_least;
    conditioning::BadLeads bad{};               // the bad leads found (detect_bad or repair), by cause
    conditioning::Repaired repaired{};          // those replaced from their neighbours (repair)
};

// Why a recording yields no analysis: no data, or no template beat.
class AnalysisError : public Error {
public:
    using Error::Error;
};

// The beat table cleared, the candidates of the whole record matched
// (on_match hears each), and the table filled from the accepted ones in
// ascending time; on_beat (if non-empty) hears each beat's time after its row.
void recognise_all(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                   ActivationState& activation, const beats::MatchObserver& on_match,
                   const std::function<void(int32_t)>& on_beat);

// The same on the candidates beats::detect_all has already left, for a
// caller that needed them before the matching.
void recognise_detected(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                        ActivationState& activation, const beats::MatchObserver& on_match,
                        const std::function<void(int32_t)>& on_beat);

// The flag of a bad lead's cause (None for None).
LeadFlag bad_flag(conditioning::BadCause cause);

// Analyses `rec` in the work space `beats` and `activation` (left as the
// interactive compute leaves them). Throws AnalysisError.
Analysis analyse(const RecordingState& rec, const Settings& settings, BeatsState& beats, ActivationState& activation,
                 const Observers& observers = {});

// The same with a work space of its own.
Analysis analyse(const RecordingState& rec, const Settings& settings, const Observers& observers = {});

}  // namespace atmap::analysis
