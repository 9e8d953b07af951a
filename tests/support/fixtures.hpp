// Shared fixtures: program states holding generated recordings or
// hand-made samples, the default conditions, and a template taken the way
// the selection takes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/state.hpp"
#include "recording/synthetic.hpp"

namespace atmap::test {

// A zeroed state whose recording holds `bytes`, converted as loading does.
std::unique_ptr<ProgramState> state_with(const std::vector<uint8_t>& bytes);

using atmap::default_conditions;

// TEMPLATE = the 51 samples of `channel` centred on row `time`; TEMPLATE_CHANNEL = channel.
void take_template(ProgramState& state, int channel, int time);

// A synthetic recording with the given options (generated once per process and options).
const recording::SyntheticRecording& synthetic(const recording::SynthOptions& options);

// Options of a recording without noise, wander or ectopic beats: every
// normal beat is then the same waveform and the measured times are exact.
recording::SynthOptions clean_options();

}  // namespace atmap::test
