// One recording's run, in the order of the interactive one so that every
// file comes out the same: loading, the first chart page, the log, the first
// four seconds and the no-data test, the selection (logged), one
// compute-all with the log observer and the charts, the save, the end.
#include "batch/analyse.hpp"

#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <system_error>

#include "analysis/analyse.hpp"
#include "analysis/edits.hpp"
#include "beats/detect.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/sjis.hpp"
#include "control/recognise.hpp"
#include "display/charts.hpp"
#include "output/at_file.hpp"
#include "output/log.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/whole_files.hpp"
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


// The chart title: the stem as the interactive run titles a typed name, in
// at least its six columns.
std::string chart_title(const fs::path& recording) {
    std::string title = jp(recording.stem().string());
    if (title.size() < DATA_NAME_LENGTH) title.resize(DATA_NAME_LENGTH, ' ');
    return title;
}

// Returns how many samples of the detection's display leads it gathered
// into `beats` as it read (analysis::Settings::gathered).
int load(const fs::path& file, const Settings& settings, RecordingState& rec, BeatsState& beats, Result& result) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw Failure{ec.message()};  // a link loop, say
    if (!fs::exists(status)) throw Failure{"no such file"};
    if (!fs::is_regular_file(status)) throw Failure{"not a regular file"};
    if (settings.import && file.extension() != ".dat") {
        settings.import(file, rec);
        return 0;
    }
    // Nothing in a batch run reads RAW_BYTES: the bytes go straight into
    // SAMPLES. The display leads are gathered from each chunk's rows while
    // they are in the cache, where the analysis measures the samples as read.
    int gathered = 0;
    std::function<void(int, int)> gather;
    if (!settings.conditioning.any() && !settings.repair)
        gather = [&](int first, int last) {
            beats::gather_display_leads(first, last, rec, settings.conditions, beats);
            gathered = last;
        };
    const long long length = recording::read_samples(file, display_name(file), rec, gather);
    if (length > RECORDING_BYTES)
        result.note = "the file holds " + platform::grouped(length) + " bytes: only the first " +
                      platform::grouped(RECORDING_BYTES) + " (32 s of 72 channels) are read";
    return gathered;
}

// A used state made to run as a fresh one for the next recording: all zero
// but what is written whole before anything reads it. That is the sample
// matrix (the loader fills every row; the batch leaves RAW_BYTES unread)
// and, right after it, the detection's arrays (TIME_AXIS, LEAD_SIGNALS,
// MAGNITUDE, SLOPE: each detection writes samples 1..n and reads no
// further; only the interactive views read them otherwise): 10 MB of the
// 15 never zeroed again.
void start_fresh(ProgramState& st) {
    static_assert(std::is_trivially_copyable_v<ProgramState> && std::is_standard_layout_v<ProgramState>,
                  "a state is zeroed as bytes");
    static_assert(offsetof(ProgramState, beats) == offsetof(ProgramState, recording) + sizeof(RecordingState) &&
                      offsetof(BeatsState, TIME_AXIS) == 0,
                  "the detection's arrays follow the recording");
    auto* const bytes = reinterpret_cast<unsigned char*>(&st);
    constexpr size_t before = offsetof(ProgramState, recording);
    constexpr size_t after = offsetof(ProgramState, beats) + offsetof(BeatsState, SLOPE_MINIMUM);
    std::memset(bytes, 0, before);
    std::memset(bytes + after, 0, sizeof st - after);
}

void run(const fs::path& file, const Settings& settings, ProgramState& st, Result& result) {
    st.CONDITIONS = settings.conditions;
    const int gathered = load(file, settings, st.recording, st.beats, result);

    const bool printing = st.CONDITIONS.PRINT_FLAG == 1;
    // The pages' names and title only where pages are drawn.
    const OutputNames out = output_names(file, settings.out_dir, printing);
    display::ChartFiles charts;
    if (printing) charts = {chart_title(file), out.images};
    OutputFailures failures;
    // Windows (a main-window surface, a font set-up) only for the charts.
    NoOperator nobody;
    std::optional<platform::Platform> pf;
    if (printing) {
        pf.emplace(nobody).windows.add_observer(&failures);
        display::CHART_START(*pf, charts, st.display);
    }
    platform::TextFile log(out.log_file, display_name(out.log_file));

    analysis::Settings how;
    how.conditions = st.CONDITIONS;
    how.recovery = settings.recovery;
    if (settings.template_ms) how.template_clicks = {*settings.template_ms};
    how.conditioning = settings.conditioning;
    how.detect_bad = settings.detect_bad;
    how.refine = settings.refine;
    how.fiducials = settings.qrs_onset_reference;
    how.repair = settings.repair;
    how.places = settings.places;
    how.gathered = gathered;
    analysis::Observers observers;
    observers.on_template = [&](int32_t t) {
        result.template_time = t;  // the summary names it even if a later step fails
        output::LOG_SELECTION(log, t);
    };
    observers.on_match = control::match_log(log);
    if (printing) observers.on_beat = [&](int32_t t) { control::PRINT_BEAT(*pf, st, charts, log, t); };
    analysis::Analysis a = analysis::analyse(st.recording, how, st.beats, st.activation, observers);
    if (printing) display::CHART_FINISH(*pf, charts, st.display);
    result.candidates = a.candidates;
    result.quality = analysis::quality(a);
    result.bad = a.bad;
    result.beats = std::move(a.beats);
    for (analysis::BeatRecord& b : result.beats) b.recording = file.string();
    // Hand corrections kept beside the recording reach the tables and maps, never the classic files.
    if (const fs::path edits = analysis::edits_path(file); fs::exists(edits))
        result.beats = analysis::apply_edits(std::move(result.beats),
                                             analysis::parse_edits(platform::read_whole_file(edits), display_name(edits)));
    if (settings.qrs_onset_reference) analysis::refer_to_qrs_onset(result.beats);

    // As the interactive save: an empty table never replaces a file of results.
    if (st.activation.BEAT_COUNT == 0) {
        log.close();
        throw Failure{"the matching left no beat: there are no beats to save, and no activation-time file is written"};
    }
    platform::ReplacingFile at_file(out.at_file, display_name(out.at_file));
    output::WRITE_AT_FILE(at_file, st.activation);
    at_file.commit();
    log.close();
    if (!failures.first.empty()) throw Failure{failures.first};
}

}  // namespace

OutputNames output_names(const fs::path& recording, const fs::path& folder, bool images) {
    const fs::path base = (folder.empty() ? recording.parent_path() : folder) / recording.stem();
    const std::string b = base.string();
    OutputNames n{b + "at.txt", b + "log.txt", {}};
    if (!images) return n;
    for (int p = 1; p <= IMAGE_COUNT; ++p) n.images[static_cast<size_t>(p - 1)] = b + "at" + number_text(p) + ".bmp";
    return n;
}

Result analyse_file(const fs::path& recording, const Settings& settings) {
    try {
        const std::unique_ptr<ProgramState> st = make_state();
        return analyse_file(recording, settings, *st);
    } catch (const std::bad_alloc&) {
        Result result;
        result.file = recording;
        result.cause = "out of memory";
        return result;
    }
}

Result analyse_file(const fs::path& recording, const Settings& settings, ProgramState& state) {
    Result result;
    result.file = recording;
    try {
        start_fresh(state);
        run(recording, settings, state, result);
        result.ok = true;
    } catch (const Failure& f) {
        result.cause = f.cause;
    } catch (const Error& e) {  // input/output, or no analysis (no data, no template)
        result.cause = e.what();
    } catch (const std::bad_alloc&) {
        result.cause = "out of memory";
    }
    if (!result.ok) {
        result.beats.clear();
        result.quality = {};
        result.bad = {};
    }
    return result;
}

}  // namespace atmap::batch
