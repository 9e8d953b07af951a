// Speed of the analysis core on a synthetic 32-s recording, beside the
// bare read of the same (cached) file: open, one read of 4,608,000 bytes,
// close. The aim is loading plus the whole-record analysis within ten
// times that read. Argument 0 is the demo recording with the default
// conditions; argument 1 is the worst case: 199 candidates, all accepted
// (R_RATIO 0, CORR_MIN 0, extra falls on display lead 2).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/analyse.hpp"
#include "analysis/auto_template.hpp"
#include "analysis/beat_record.hpp"
#include "activation/beat_table.hpp"
#include "beats/detect.hpp"
#include "beats/recognise.hpp"
#include "beats/refine.hpp"
#include "common/state.hpp"
#include "control/recognise.hpp"
#include "platform/files.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace {

using namespace atmap;

class NullSink : public RecordSink {
public:
    void put_record(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
    int line_limit() const override { return FILE_LINE_LIMIT; }
};

const std::filesystem::path& recording_file() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("atmap-bench-" + std::to_string(::getpid()) + ".dat");
        recording::write_recording(p, recording::make_synthetic({}).bytes);
        return p;
    }();
    return path;
}

struct Run {
    std::unique_ptr<ProgramState> state = make_state();
    Conditions conditions{};
};

// A state holding the recording's bytes, with the first four seconds
// analysed and a template selected, as before a compute-all command.
std::unique_ptr<Run> prepared(bool worst_case) {
    auto run = std::make_unique<Run>();
    auto& s = *run->state;
    platform::read_exact(recording_file(), "bench", s.recording.RAW_BYTES, RECORDING_BYTES);
    recording::CONVERT_RECORDING(s.recording);
    auto& c = run->conditions;
    c = default_conditions();
    c.PRINT_FLAG = 0;
    if (worst_case) {
        c.R_RATIO = 0.0f;
        c.CORR_MIN = 0.0f;
        for (int row = 200, k = 0; row <= 31800; row += 150, ++k) {
            const int16_t v = static_cast<int16_t>(4000 + 20 * k);
            s.recording.SAMPLES(31, row) = v;
            const auto u = static_cast<uint16_t>(v);
            s.recording.RAW_BYTES[2 * ((row - 1) * CHANNELS + 30)] = static_cast<uint8_t>(u >> 8);
            s.recording.RAW_BYTES[2 * ((row - 1) * CHANNELS + 30) + 1] = static_cast<uint8_t>(u & 0xFF);
        }
    }
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, s.recording, c, s.beats);
    const int selected = s.beats.CANDIDATES(1);
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i) s.beats.TEMPLATE(i) = s.recording.SAMPLES(21, selected + i - TEMPLATE_CENTRE);
    s.beats.TEMPLATE_CHANNEL = 21;
    return run;
}

void report(benchmark::State& bench, const ProgramState& s) {
    bench.counters["candidates"] = s.beats.CANDIDATE_COUNT;
    bench.counters["beats"] = s.activation.BEAT_COUNT;
}

void BM_BareRead(benchmark::State& bench) {
    auto buffer = std::make_unique<unsigned char[]>(RECORDING_BYTES);
    const auto& path = recording_file();
    for (auto _ : bench) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, buffer.get(), RECORDING_BYTES);
        ::close(fd);
        if (got != RECORDING_BYTES) bench.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

// Conversion of the bytes in memory plus the whole-record computation.
void BM_ConvertAndAnalyse(benchmark::State& bench) {
    auto run = prepared(bench.range(0) == 1);
    auto& s = *run->state;
    NullSink log;
    for (auto _ : bench) {
        recording::CONVERT_RECORDING(s.recording);
        analysis::recognise_all(s.recording, run->conditions, s.beats, s.activation, control::match_log(log), {});
        benchmark::ClobberMemory();
    }
    report(bench, s);
}
BENCHMARK(BM_ConvertAndAnalyse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same from the cached file: the read, the conversion and the computation.
void BM_LoadAndAnalyse(benchmark::State& bench) {
    auto run = prepared(false);
    auto& s = *run->state;
    NullSink log;
    for (auto _ : bench) {
        platform::read_exact(recording_file(), "bench", s.recording.RAW_BYTES, RECORDING_BYTES);
        recording::CONVERT_RECORDING(s.recording);
        analysis::recognise_all(s.recording, run->conditions, s.beats, s.activation, control::match_log(log), {});
        benchmark::ClobberMemory();
    }
    report(bench, s);
}
BENCHMARK(BM_LoadAndAnalyse)->Unit(benchmark::kMillisecond);

// The parts, to see what costs most.
void BM_Convert(benchmark::State& bench) {
    auto run = prepared(false);
    for (auto _ : bench) {
        recording::CONVERT_RECORDING(run->state->recording);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond);

void BM_Detect(benchmark::State& bench) {
    auto run = prepared(bench.range(0) == 1);
    auto& s = *run->state;
    for (auto _ : bench) {
        beats::DETECT_R_WAVES(WHOLE_RUN_LENGTH, s.recording, run->conditions, s.beats);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Detect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The analysis' two runs on the demo recording, the first four seconds
// then the whole record: argument 0 as the analysis does them (the whole
// run keeps what the first gathered), 1 each from nothing.
void BM_DetectTwoRuns(benchmark::State& bench) {
    auto run = prepared(false);
    auto& s = *run->state;
    const Conditions& c = run->conditions;
    for (auto _ : bench) {
        beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, s.recording, c, s.beats);
        if (bench.range(0) == 0) beats::detect_all_after(FIRST_RUN_LENGTH, c, s.recording, c, s.beats);
        else beats::detect_all(s.recording, c, s.beats);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DetectTwoRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The cached file read chunk by chunk into SAMPLES, then the two runs:
// argument 0 as the batch does it (the display leads gathered from each
// chunk's rows as they are converted, the runs keeping them), 1 the rows
// gathered by the runs, after the read.
void BM_ReadAndDetect(benchmark::State& bench) {
    auto run = prepared(false);
    auto& s = *run->state;
    const Conditions& c = run->conditions;
    const bool as_read = bench.range(0) == 0;
    for (auto _ : bench) {
        int gathered = 0;
        std::function<void(int, int)> gather;
        if (as_read)
            gather = [&](int first, int last) {
                beats::gather_display_leads(first, last, s.recording, c, s.beats);
                gathered = last;
            };
        recording::read_samples(recording_file(), "bench", s.recording, gather);
        beats::detect_r_waves_after(gathered, c, FIRST_RUN_LENGTH, s.recording, c, s.beats);
        beats::detect_all_after(std::max(gathered, FIRST_RUN_LENGTH), c, s.recording, c, s.beats);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadAndDetect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DetectAndMatch(benchmark::State& bench) {
    auto run = prepared(bench.range(0) == 1);
    auto& s = *run->state;
    NullSink log;
    for (auto _ : bench) {
        beats::match_candidates(s.recording, run->conditions, s.beats, control::match_log(log));
        benchmark::ClobberMemory();
    }
    bench.counters["candidates"] = s.beats.CANDIDATE_COUNT;
}
BENCHMARK(BM_DetectAndMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The automatic choice of the template: every choice of the first seconds
// searched with every candidate of the record. Argument 0 is the classic
// detection's choice (it keeps the chosen window's searches for the
// matching), 1 the refined one's (more candidates, filtered by their range).
void BM_AutoTemplate(benchmark::State& bench) {
    const bool refined = bench.range(0) == 1;
    auto run = prepared(false);
    auto& s = *run->state;
    const Conditions detection = refined ? beats::refined_detection(run->conditions) : run->conditions;
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, s.recording, detection, s.beats);
    beats::SORT_CANDIDATES(s.beats);
    const std::vector<int32_t> choices = analysis::template_choices(s.beats);
    beats::detect_all(s.recording, detection, s.beats);
    const int32_t channel = run->conditions.DISPLAY_LEADS(1);
    std::vector<beats::BestLag> searched;
    for (auto _ : bench) {
        const int32_t t = refined ? analysis::refined_auto_template(choices, s.recording, channel, s.beats)
                                  : analysis::auto_template(choices, s.recording, channel, s.beats, &searched);
        benchmark::DoNotOptimize(t);
    }
    bench.counters["choices"] = static_cast<double>(choices.size());
    bench.counters["candidates"] = s.beats.CANDIDATE_COUNT;
}
BENCHMARK(BM_AutoTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ActivationTimes(benchmark::State& bench) {
    auto run = prepared(bench.range(0) == 1);
    auto& s = *run->state;
    NullSink log;
    beats::match_candidates(s.recording, run->conditions, s.beats, control::match_log(log));
    for (auto _ : bench) {
        activation::CLEAR_BEAT_TABLE(s.activation);
        activation::FILL_BEAT_TABLE(s.beats.CANDIDATE_COUNT, s.beats, s.recording, s.activation, {});
        benchmark::ClobberMemory();
    }
    report(bench, s);
}
BENCHMARK(BM_ActivationTimes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The beat table as records: flags and sub-millisecond times of every beat and lead.
void BM_BeatRecords(benchmark::State& bench) {
    auto run = prepared(bench.range(0) == 1);
    auto& s = *run->state;
    NullSink log;
    beats::match_candidates(s.recording, run->conditions, s.beats, control::match_log(log));
    activation::CLEAR_BEAT_TABLE(s.activation);
    activation::FILL_BEAT_TABLE(s.beats.CANDIDATE_COUNT, s.beats, s.recording, s.activation, {});
    for (auto _ : bench) {
        auto records = analysis::beat_records(s.recording, s.activation);
        benchmark::DoNotOptimize(records.data());
    }
    report(bench, s);
}
BENCHMARK(BM_BeatRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(recording_file());
    return 0;
}
