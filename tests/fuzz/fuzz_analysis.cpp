// The recording loader and the whole analysis on patched recordings.
//
// An input starting with 'L' is a whole recording file (always shorter
// than 4,608,000 bytes at libFuzzer's sizes): the loader must refuse it
// with an IoError. Any other input is analysis conditions, a template time
// (a click choosing the template) and patches (single samples or runs of
// one value on one channel) applied to a synthetic recording; the whole
// analysis then runs as for a batch and its beat records must keep their
// bounds.
//
// Cheaper than a load per input, and as thorough for the analysis: the base
// recording is converted once and only the patched frames are converted
// again (and restored afterwards), so an input costs one analysis.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "activation/window.hpp"
#include "analysis/analyse.hpp"
#include "common/error.hpp"
#include "common/state.hpp"
#include "control/dialog.hpp"
#include "control/recognise.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace {

using namespace atmap;

class CheckedLog : public RecordSink {
public:
    void put_record(std::string_view line) override {
        if (line.empty() || line.size() > 80) std::abort();
    }
    int line_limit() const override { return 80; }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    unsigned byte() { return p < end ? *p++ : 0u; }
    unsigned u16() { return byte() << 8 | byte(); }
};

struct Base {
    std::unique_ptr<ProgramState> st = make_state();
    std::vector<uint8_t> bytes = recording::make_synthetic(recording::SynthOptions{}).bytes;
    Base() {
        std::memcpy(st->recording.RAW_BYTES, bytes.data(), RECORDING_BYTES);
        recording::CONVERT_RECORDING(st->recording);
    }
};

void check_loader_refuses(const uint8_t* data, size_t size) {
    // The drive's folder, removed when the fuzzer exits.
    static const struct Drive {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("atmap-fuzz-load-" + std::to_string(::getpid()));
        ~Drive() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } scratch;
    const std::filesystem::path& drive = scratch.path;
    std::filesystem::create_directories(drive / "data" / "map");
    std::vector<uint8_t> file(data, data + size);
    recording::write_recording(drive / "data" / "map" / "f.dat", file);
    platform::DriveMap drives;
    drives.map('d', drive);
    static auto st = make_state();
    set_text(st->names.DATA_NAME, "f");
    if (!control::FORM_NAMES(st->names)) std::abort();
    struct Quiet : RecordSink {
        void put_record(std::string_view) override {}
        int line_limit() const override { return 80; }
    } main_window;
    try {
        recording::LOAD_RECORDING(st->names, drives, main_window, st->recording, Language::Japanese);
    } catch (const IoError&) {
        return;
    }
    std::abort();  // a short file was taken for a recording
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'L') {
        check_loader_refuses(data + 1, size - 1);
        return 0;
    }
    static Base base;
    ProgramState& st = *base.st;
    Reader in{data, data + size};

    Conditions& c = st.CONDITIONS;
    c = default_conditions();
    c.CORR_MIN = static_cast<float>(in.byte()) / 200.0f - 0.1f;
    c.R_RATIO = static_cast<float>(in.byte()) / 200.0f - 0.1f;
    for (int m = 1; m <= 3; ++m)
        if (const unsigned b = in.byte(); b != 0) c.DISPLAY_LEADS(m) = static_cast<int16_t>(b % LEADS + 1 + LEAD_CHANNEL_OFFSET);
    const int template_time = 200 + static_cast<int>(in.u16() % 2801);

    // Patches: [frame (2 bytes, x 2 for reach), channel, length, value (2 bytes)].
    std::vector<std::pair<int, int>> touched;  // first frame, count
    while (in.more() && touched.size() < 64) {
        const int frame = static_cast<int>(in.u16() * 2 % RECORDED_ROWS) + 1;
        const int channel = static_cast<int>(in.byte() % CHANNELS);
        const int length = std::min(static_cast<int>(in.byte()) * 8 + 1, RECORDED_ROWS - frame + 1);
        const unsigned hi = in.byte(), lo = in.byte();
        for (int f = frame; f < frame + length; ++f) {
            uint8_t* pair = st.recording.RAW_BYTES + 2 * ((f - 1) * CHANNELS + channel);
            pair[0] = static_cast<uint8_t>(hi);
            pair[1] = static_cast<uint8_t>(lo);
        }
        touched.emplace_back(frame, length);
        recording::convert_frames(st.recording, frame, length);
    }

    std::memset(static_cast<void*>(&st.beats), 0, sizeof st.beats);
    analysis::Settings how;
    how.conditions = c;
    how.template_clicks = {template_time};
    CheckedLog log;
    int32_t previous = 0;
    analysis::Observers observers;
    observers.on_match = control::match_log(log);
    observers.on_beat = [&](int32_t t) {
        if (t < MIN_BEAT_TIME || t > RECORDED_ROWS || t < previous) std::abort();
        previous = t;
    };
    try {
        const analysis::Analysis a = analysis::analyse(st.recording, how, st.beats, st.activation, observers);
        if (a.beats.size() > static_cast<size_t>(MAX_CANDIDATES)) std::abort();
        for (const analysis::BeatRecord& b : a.beats)
            for (int j = 0; j < LEADS; ++j) {
                // Stored positions 1..200 are -99..100 ms. A refined time stays in the search
                // (positions 3..198) and within the widest fit's reach of its lowest sample.
                if (b.at[j] && (*b.at[j] < 1 - AT_BEFORE || *b.at[j] > AT_WINDOW_LENGTH - AT_BEFORE)) std::abort();
                if (b.atf[j] && (!b.at[j] || std::abs(*b.atf[j] - *b.at[j]) > 8.0 ||
                                 *b.atf[j] < activation::FIRST_POSITION - AT_BEFORE ||
                                 *b.atf[j] > activation::LAST_POSITION - AT_BEFORE))
                    std::abort();
            }
    } catch (const analysis::AnalysisError&) {
        // No data, or no candidate to take as the template: refused, as an operator would be.
    }

    // Back to the base recording for the next input.
    for (const auto& [frame, length] : touched) {
        std::memcpy(st.recording.RAW_BYTES + 2 * (frame - 1) * CHANNELS, base.bytes.data() + 2 * (frame - 1) * CHANNELS,
                    static_cast<size_t>(2 * length * CHANNELS));
        recording::convert_frames(st.recording, frame, length);
    }
    return 0;
}
