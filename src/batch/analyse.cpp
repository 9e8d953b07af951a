// One recording's run, in the order of the interactive one so that every
// file comes out the same: loading, the first chart page, the log, the first
// four seconds and the no-data test, the selection (logged), one
// compute-all with the log observer and the charts, the save, the end.
#include "batch/analyse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <system_error>

#include "activation/beat_table.hpp"
#include "activation/fractional.hpp"
#include "batch/auto_template.hpp"
#include "beats/detect.hpp"
#include "beats/selection.hpp"
#include "common/error.hpp"
#include "common/sjis.hpp"
#include "control/recognise.hpp"
#include "display/charts.hpp"
#include "output/at_file.hpp"
#include "output/log.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "recording/load.hpp"

namespace atmap::batch {
namespace {

namespace fs = std::filesystem;

// Nobody is at the keyboard: nothing in a batch run waits for one.
class NoOperator : public platform::Operator {
public:
    std::string typed_line(platform::Window&, platform::Awaits) override { throw platform::EndOfInput{}; }
    platform::MousePress mouse_press(platform::Window&) override { throw platform::EndOfInput{}; }
};

struct Failure {
    std::string cause;
};

// Hears the chart images that could not be written (or old pages not
// removed): the recording fails with the first, once its other files are written.
class OutputFailures : public platform::WindowObserver {
public:
    void output_failed(std::string_view what) override {
        if (first.empty()) first = what;
    }
    std::string first;
};

// A host path as the program's Shift-JIS name of a file, for its messages.
std::string display_name(const fs::path& p) { return jp(p.string()); }

std::string number(int32_t v) { return std::to_string(v); }

// The chart title: the stem as the interactive run titles a typed name, in
// at least its six columns.
std::string chart_title(const fs::path& recording) {
    std::string title = jp(recording.stem().string());
    if (title.size() < DATA_NAME_LENGTH) title.resize(DATA_NAME_LENGTH, ' ');
    return title;
}

void load(const fs::path& file, const Settings& settings, RecordingState& rec) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) throw Failure{"no such file"};
    if (!fs::is_regular_file(status)) throw Failure{"not a regular file"};
    if (settings.import && file.extension() != ".dat") return settings.import(file, rec);
    platform::read_exact(file, display_name(file), rec.RAW_BYTES, RECORDING_BYTES);
    recording::CONVERT_RECORDING(rec);
}

int32_t select_template(int32_t ms, const BeatsState& first_run) {
    const beats::Selection s = beats::SELECT_CANDIDATE(first_run, ms, 0);
    if (s.time == 0) throw Failure{"no R-wave candidate near " + number(ms) + " ms"};
    if (!s.in_range)
        throw Failure{"the candidate nearest to " + number(ms) + " ms lies at " + number(s.time) +
                      " ms, outside 201..3000 ms"};
    return s.time;
}

// A used state made equal to a fresh one for the next recording: all zero
// but the recording's 14 MB, which the loader overwrites whole (raw bytes,
// raw values, every row of the sample matrix) before anything reads them.
void start_fresh(ProgramState& st) {
    static_assert(std::is_trivially_copyable_v<ProgramState> && std::is_standard_layout_v<ProgramState>,
                  "a state is zeroed as bytes");
    auto* const bytes = reinterpret_cast<unsigned char*>(&st);
    constexpr size_t before = offsetof(ProgramState, recording);
    constexpr size_t after = before + sizeof(RecordingState);
    std::memset(bytes, 0, before);
    std::memset(bytes + after, 0, sizeof st - after);
}

void run(const fs::path& file, const Settings& settings, ProgramState& st, Result& result) {
    st.CONDITIONS = settings.conditions;
    load(file, settings, st.recording);

    const OutputNames out = output_names(file, settings.out_dir);
    display::ChartFiles charts{chart_title(file), out.images};
    OutputFailures failures;
    const bool printing = st.CONDITIONS.PRINT_FLAG == 1;
    // Windows (a main-window surface, a font set-up) only for the charts.
    NoOperator nobody;
    std::optional<platform::Platform> pf;
    if (printing) {
        pf.emplace(nobody).windows.add_observer(&failures);
        display::CHART_START(*pf, charts, st.display);
    }
    platform::TextFile log(out.log_file, display_name(out.log_file));

    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st.recording, st.CONDITIONS, st.beats);
    beats::COMPUTE_DISPLAY_AMPLITUDE(st.beats);
    if (beats::NO_DATA(st.beats)) throw Failure{"no data: display lead 1 is zero over 100..1000 ms"};
    beats::SORT_CANDIDATES(st.beats);  // as the home view leaves them for the selection

    // The template comes from the first run's candidates; the automatic
    // choice also compares them with the whole record's, which the
    // matching then takes as they are.
    const int32_t channel = st.CONDITIONS.DISPLAY_LEADS(1);
    std::vector<int32_t> choices;
    if (settings.template_ms) result.template_time = select_template(*settings.template_ms, st.beats);
    else choices = TEMPLATE_CHOICES(st.beats);
    beats::DETECT_ALL(st.recording, st.CONDITIONS, st.beats);
    if (!settings.template_ms) {
        result.template_time = AUTO_TEMPLATE(choices, st.recording, channel, st.beats);
        if (result.template_time == 0) throw Failure{"no R-wave candidate within 201..3000 ms to take as the template"};
    }
    output::LOG_SELECTION(log, result.template_time);
    beats::TAKE_TEMPLATE(st.recording, channel, result.template_time, st.beats);

    // The table's rows are the accepted candidates of row MIN_BEAT_TIME or
    // later, latest candidate last: the outcomes in reverse order of hearing.
    std::vector<beats::MatchOutcome> accepted;
    const beats::MatchObserver to_log = control::match_log(log);
    const auto on_match = [&](const beats::MatchOutcome& m) {
        to_log(m);
        if (m.time >= MIN_BEAT_TIME) accepted.push_back(m);
    };
    std::function<void(int32_t)> print;
    if (printing) print = [&](int32_t t) { control::PRINT_BEAT(*pf, st, charts, log, t); };
    control::RECOGNISE_DETECTED(st.recording, st.CONDITIONS, st.beats, st.activation, on_match, print);
    if (printing) display::CHART_FINISH(*pf, charts, st.display);
    result.candidates = st.beats.CANDIDATE_COUNT;

    const ActivationState& table = st.activation;
    std::reverse(accepted.begin(), accepted.end());
    assert(static_cast<int32_t>(accepted.size()) == table.BEAT_COUNT);
    for (int32_t b = 1; b <= table.BEAT_COUNT; ++b) {
        const beats::MatchOutcome& m = accepted[static_cast<size_t>(b - 1)];
        assert(m.time == table.BEAT_TIMES(b));
        Beat beat{table.BEAT_TIMES(b), m.correlation, m.time_dif, {}, {}, {}};
        for (int j = 1; j <= LEADS; ++j) {
            const auto i = static_cast<size_t>(j - 1);
            beat.position[i] = table.AT_TABLE(b, j);
            beat.flat[i] = !activation::HAS_DOWNSTROKE(beat.time, j, st.recording);
            if (beat.position[i] != 0)
                beat.offset[i] = activation::fractional_position(st.recording, beat.time, j, beat.position[i]) -
                                 beat.position[i];
        }
        result.beats.push_back(beat);
    }

    platform::ReplacingFile at_file(out.at_file, display_name(out.at_file));
    output::WRITE_AT_FILE(at_file, table);
    at_file.commit();
    log.close();
    if (!failures.first.empty()) throw Failure{failures.first};
}

}  // namespace

OutputNames output_names(const fs::path& recording, const fs::path& folder) {
    const fs::path base = (folder.empty() ? recording.parent_path() : folder) / recording.stem();
    const std::string b = base.string();
    OutputNames n{b + "at.txt", b + "log.txt", {}};
    for (int p = 1; p <= IMAGE_COUNT; ++p) n.images[static_cast<size_t>(p - 1)] = b + "at" + number(p) + ".bmp";
    return n;
}

Result ANALYSE_RECORDING(const fs::path& recording, const Settings& settings) {
    try {
        const std::unique_ptr<ProgramState> st = make_state();
        return ANALYSE_RECORDING(recording, settings, *st);
    } catch (const std::bad_alloc&) {
        Result result;
        result.file = recording;
        result.cause = "out of memory";
        return result;
    }
}

Result ANALYSE_RECORDING(const fs::path& recording, const Settings& settings, ProgramState& state) {
    Result result;
    result.file = recording;
    try {
        start_fresh(state);
        run(recording, settings, state, result);
        result.ok = true;
    } catch (const Failure& f) {
        result.cause = f.cause;
    } catch (const IoError& e) {
        result.cause = e.what();
    } catch (const std::bad_alloc&) {
        result.cause = "out of memory";
    }
    if (!result.ok) result.beats.clear();
    return result;
}

}  // namespace atmap::batch
