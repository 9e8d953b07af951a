#include "analysis/analyse.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "activation/beat_table.hpp"
#include "analysis/auto_template.hpp"
#include "beats/detect.hpp"
#include "beats/refine.hpp"
#include "beats/selection.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {


// The first click that selects a candidate within the range, as an operator
// selects again after a refusal; the refusal of the last click otherwise.
int32_t select_template(const std::vector<int32_t>& clicks, const BeatsState& first_run) {
    std::string refusal;
    for (const int32_t ms : clicks) {
        const beats::Selection s = beats::SELECT_CANDIDATE(first_run, ms, 0);
        if (s.time != 0 && s.in_range) return s.time;
        refusal = s.time == 0 ? "no R-wave candidate near " + number_text(ms) + " ms"
                              : "the candidate nearest to " + number_text(ms) + " ms lies at " + number_text(s.time) +
                                    " ms, outside 201..3000 ms";
    }
    throw AnalysisError(refusal);
}

// `gathered`: as Settings::gathered, for `rec`.
Analysis analyse_samples(const RecordingState& rec, const Settings& settings, int gathered, BeatsState& beats,
                         ActivationState& activation, const Observers& observers);

}  // namespace

LeadFlag bad_flag(conditioning::BadCause cause) {
    switch (cause) {
        case conditioning::BadCause::Flat: return LeadFlag::BadFlat;
        case conditioning::BadCause::Saturated: return LeadFlag::BadSaturated;
        case conditioning::BadCause::Hum: return LeadFlag::BadHum;
        case conditioning::BadCause::Noisy: return LeadFlag::BadNoisy;
        case conditioning::BadCause::Unlike: return LeadFlag::BadUnlike;
        case conditioning::BadCause::None: break;
    }
    return LeadFlag::None;
}

void recognise_all(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                   ActivationState& activation, const beats::MatchObserver& on_match,
                   const std::function<void(int32_t)>& on_beat) {
    beats::detect_all(rec, conditions, beats);
    recognise_detected(rec, conditions, beats, activation, on_match, on_beat);
}

void recognise_detected(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                        ActivationState& activation, const beats::MatchObserver& on_match,
                        const std::function<void(int32_t)>& on_beat) {
    activation::CLEAR_BEAT_TABLE(activation);
    beats::match_detected(rec, conditions, beats, on_match);
    activation::FILL_BEAT_TABLE(beats.CANDIDATE_COUNT, beats, rec, activation, on_beat);
}

Analysis analyse(const RecordingState& rec, const Settings& settings, BeatsState& beats, ActivationState& activation,
                 const Observers& observers) {
    const bool find_bad = settings.detect_bad || settings.repair;
    if (!settings.conditioning.any() && !find_bad)
        return analyse_samples(rec, settings, settings.gathered, beats, activation, observers);
    std::unique_ptr<RecordingState> copy;
    if (settings.conditioning.any() || settings.repair) {
        copy = std::make_unique<RecordingState>(rec);
        conditioning::condition(*copy, settings.conditioning);
    }
    const RecordingState& measured = copy ? *copy : rec;
    conditioning::BadLeads bad{};
    conditioning::Repaired repaired{};
    if (find_bad) {
        bad = conditioning::detect_bad(rec, measured, settings.places, settings.conditioning.mains);
        if (settings.repair) repaired = conditioning::repair(*copy, bad, settings.places);
    }
    // What was gathered came from the samples as read, not from a conditioned copy.
    Analysis result = analyse_samples(measured, settings, copy ? 0 : settings.gathered, beats, activation, observers);
    result.bad = bad;
    result.repaired = repaired;
    for (BeatRecord& b : result.beats)
        for (int j = 0; j < LEADS; ++j) {
            if (repaired[j]) {
                if (b.flags[j] == LeadFlag::None) b.flags[j] = LeadFlag::Repaired;
            } else if (bad[j] != conditioning::BadCause::None) {
                b.flags[j] = bad_flag(bad[j]);
            }
        }
    return result;
}

namespace {

Analysis analyse_samples(const RecordingState& rec, const Settings& settings, int gathered, BeatsState& beats,
                         ActivationState& activation, const Observers& observers) {
    const Conditions& conditions = settings.conditions;
    beats::detect_r_waves_after(gathered, conditions, FIRST_RUN_LENGTH, rec, conditions, beats);
    beats::COMPUTE_DISPLAY_AMPLITUDE(beats);
    if (beats::NO_DATA(beats)) throw AnalysisError("no data: display lead 1 is zero over 100..1000 ms");
    beats::SORT_CANDIDATES(beats);  // as the home view leaves them for the selection

    // The template comes from the first run's candidates; the automatic
    // choice also compares them with the whole record's, which the
    // matching then takes as they are.
    Analysis result;
    const int32_t channel = conditions.DISPLAY_LEADS(1);
    const bool automatic = settings.template_clicks.empty();
    // The refined detection also offers the automatic choice the beats the
    // classic one leaves out; a click selects among the operator's candidates.
    const Conditions detection = settings.refine ? beats::refined_detection(conditions) : conditions;
    // Every run reads the same `rec`, and nothing between them writes the
    // detection's arrays: a later run keeps the samples an earlier one (or
    // the reader) gathered.
    if (automatic && settings.refine) {
        beats::detect_r_waves_after(FIRST_RUN_LENGTH, conditions, FIRST_RUN_LENGTH, rec, detection, beats);
        beats::SORT_CANDIDATES(beats);
    }
    std::vector<int32_t> choices;
    std::vector<beats::BestLag> searched;  // the chosen template's searches of every candidate, done by the choice
    if (automatic) choices = template_choices(beats);
    else result.template_time = select_template(settings.template_clicks, beats);
    beats::detect_all_after(std::max(gathered, FIRST_RUN_LENGTH), conditions, rec, detection, beats);
    if (automatic) {
        result.template_time = settings.refine
                                   ? refined_auto_template(choices, rec, channel, beats)
                                   : auto_template(choices, rec, channel, beats, &searched);
        if (result.template_time == 0)
            throw AnalysisError("no R-wave candidate within 201..3000 ms to take as the template");
    }
    if (observers.on_template) observers.on_template(result.template_time);
    beats::TAKE_TEMPLATE(rec, channel, result.template_time, beats);

    // The table's rows are the accepted candidates of row MIN_BEAT_TIME or
    // later, latest candidate last: the outcomes in reverse order of hearing.
    std::vector<beats::MatchOutcome> accepted;
    const auto on_match = [&](const beats::MatchOutcome& m) {
        if (observers.on_match) observers.on_match(m);
        result.outcomes.push_back(m);
        if (m.time >= MIN_BEAT_TIME) accepted.push_back(m);
    };
    activation::CLEAR_BEAT_TABLE(activation);
    if (settings.refine) {
        beats::RefinedMatch match = beats::match_refined(rec, conditions, beats, on_match);
        result.candidate_times = std::move(match.candidates);
        result.refined_least = match.least;
        result.lag_reach = beats::REFINE_REACH;
    } else {
        result.candidate_times = beats::candidate_times(beats);
        // An automatic template is the chosen window on the same channel: the choice did its searches.
        if (automatic) beats::match_searched(conditions, beats, searched, on_match);
        else beats::match_detected(rec, conditions, beats, on_match);
    }
    activation::FILL_BEAT_TABLE(beats.CANDIDATE_COUNT, beats, rec, activation, observers.on_beat);
    result.candidates = beats.CANDIDATE_COUNT;

    std::reverse(accepted.begin(), accepted.end());
    assert(static_cast<int32_t>(accepted.size()) == activation.BEAT_COUNT);
    result.beats = beat_records(rec, activation, {}, settings.fit_half_width, settings.recovery);
    if (settings.fiducials && !settings.recovery) measure_fiducials(rec, activation, result.beats);
    for (size_t b = 0; b < result.beats.size(); ++b) {
        assert(accepted[b].time == activation.BEAT_TIMES(static_cast<int>(b) + 1));
        result.beats[b].corr = table_correlation(accepted[b].correlation);
        result.beats[b].lag_ms = accepted[b].time_dif;
    }
    return result;
}

}  // namespace

Analysis analyse(const RecordingState& rec, const Settings& settings, const Observers& observers) {
    const auto beats = std::make_unique<BeatsState>();
    const auto activation = std::make_unique<ActivationState>();
    return analyse(rec, settings, *beats, *activation, observers);
}

}  // namespace atmap::analysis
