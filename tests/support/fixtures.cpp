// Shared fixtures of the core tests.
#include "support/fixtures.hpp"

#include <cstring>
#include <map>
#include <tuple>

#include "beats/selection.hpp"
#include "recording/load.hpp"

namespace atmap::test {

// Copies exactly RECORDING_BYTES from `bytes`, so `bytes` must hold at least that many. The
// conversion then derives the samples from the raw bytes as loading does, and without it the state
// would hold only raw bytes.
std::unique_ptr<ProgramState> state_with(const std::vector<uint8_t>& bytes) {
    auto state = make_state();
    std::memcpy(state->recording.RAW_BYTES, bytes.data(), RECORDING_BYTES);
    recording::CONVERT_RECORDING(state->recording);
    return state;
}

void take_template(ProgramState& state, int channel, int time) {
    beats::TAKE_TEMPLATE(state.recording, channel, time, state.beats);
}

const recording::SyntheticRecording& synthetic(const recording::SynthOptions& o) {
    using Key = std::tuple<double, double, double, double, double, double, uint32_t, int, int, int, int, bool, bool, bool>;
    // The static map keeps each generated recording for the whole process, so references already
    // returned stay valid after later insertions.
    static std::map<Key, recording::SyntheticRecording> cache;
    const Key key{o.rate_bpm, o.rate_variability, o.noise, o.wander, o.amplitude, o.breathing, o.seed,
                  o.ectopic_every, o.first_beat, o.artefact_time, o.flat_channel, o.fractional_timing, o.recovery, o.varied_t};
    auto it = cache.find(key);
    // The recording is generated only when the key is absent, so equal options share one
    // recording.
    if (it == cache.end()) it = cache.emplace(key, recording::make_synthetic(o)).first;
    return it->second;
}

// Only these five fields are set to zero; every other option keeps its default.
recording::SynthOptions clean_options() {
    recording::SynthOptions o;
    o.noise = 0.0;
    o.wander = 0.0;
    o.rate_variability = 0.0;
    o.ectopic_every = 0;
    o.breathing = 0.0;
    return o;
}

}  // namespace atmap::test
