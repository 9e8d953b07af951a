// Throughput of `atmap batch` on a folder of 64 synthetic recordings (made
// once, then in the page cache): the whole run of each recording with
// charts off and on, by one worker and by one per core, beside merely
// reading the same files with the same number of threads, and beside the
// machine's own ceilings for memory-bound and compute-bound work. Counters
// give items (recordings) per second; outputs go to a scratch folder, and
// for the whole command (tables and maps included) to a tmpfs when there is
// one (/dev/shm), so that the disk's flushes are measured apart
// (BatchCommandDisk). The *Cold runs drop the recordings from the page cache
// before each iteration, so that they are read from the disk as a lab's
// batch first reads them. tools/batch-ratios.sh turns one run into the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.hpp"
#include "common/state.hpp"
#include "platform/files.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace {

using namespace atmap;
namespace fs = std::filesystem;

constexpr int RECORDINGS = 64;

// The folder of recordings, made on first use and removed at exit.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("atmap-batch-bench-" + std::to_string(::getpid()));
    Folder() {
        fs::create_directories(path / "out");
        for (int i = 1; i <= RECORDINGS; ++i) {
            recording::SynthOptions o;
            o.seed = static_cast<uint32_t>(i);
            o.ectopic_every = 8;
            recording::write_recording(path / ("r" + std::to_string(i) + ".dat"), recording::make_synthetic(o).bytes);
        }
        ::sync();  // only clean pages can be dropped from the cache
    }
    ~Folder() { fs::remove_all(path); }
};

const fs::path& folder() {
    static const Folder f;
    return f.path;
}

std::vector<fs::path> files() {
    std::vector<fs::path> f;
    for (int i = 1; i <= RECORDINGS; ++i) f.push_back(folder() / ("r" + std::to_string(i) + ".dat"));
    return f;
}

// Outputs of the whole command: on a tmpfs when there is one.
struct Scratch {
    fs::path path = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                    ("atmap-batch-bench-out-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch() { fs::remove_all(path); }
};

const fs::path& tmpfs_out() {
    static const Scratch s;
    return s.path;
}

// Drops the recordings' pages from the page cache (outside the timing).
void evict(benchmark::State& state, const std::vector<fs::path>& f) {
    state.PauseTiming();
    for (const fs::path& p : f) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
            state.SkipWithError("cannot drop a recording from the cache");
        if (fd >= 0) ::close(fd);
    }
    state.ResumeTiming();
}

int threads(const benchmark::State& state) {
    return state.range(0) == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                               : static_cast<int>(state.range(0));
}

// `jobs` threads take the 64 items in turn; item(t, i) does item i on
// thread t. Whatever a thread needs is made before the timing.
template <class Item>
void share_out(benchmark::State& state, int jobs, Item item, bool cold = false) {
    for (auto _ : state) {
        if (cold) evict(state, files());
        std::atomic<int> next{0};
        const auto worker = [&](int t) {
            for (int i = next++; i < RECORDINGS; i = next++) item(t, i);
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < jobs; ++t) pool.emplace_back(worker, t);
        worker(0);
        for (auto& t : pool) t.join();
    }
    state.counters["items/s"] = benchmark::Counter(RECORDINGS, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jobs"] = jobs;
}

using Buffers = std::vector<std::unique_ptr<unsigned char[]>>;

// A recording-sized buffer for each thread, already touched.
Buffers buffers(int jobs) {
    Buffers b;
    for (int t = 0; t < jobs; ++t) b.push_back(std::make_unique<unsigned char[]>(RECORDING_BYTES));
    return b;
}

// Read every file once into the thread's buffer: whole by one call from the
// cache; from the disk 128 KB at a time, as the batch reads it, which lets
// the kernel's read-ahead run beside the reader and took half the time of
// one call here.
void read_only(benchmark::State& state, bool cold) {
    const std::vector<fs::path> f = files();
    const int jobs = threads(state);
    const Buffers to = buffers(jobs);
    share_out(
        state, jobs,
        [&](int t, int i) {
            const fs::path& file = f[static_cast<size_t>(i)];
            unsigned char* const into = to[t].get();
            if (cold)
                platform::read_chunks(file, file.string(), into, 128 * 1024, RECORDING_BYTES,
                                      [](const unsigned char*, long, long) {});
            else
                platform::read_exact(file, file.string(), into, RECORDING_BYTES);
            benchmark::DoNotOptimize(into[0]);
        },
        cold);
}

void BM_ReadOnly(benchmark::State& state) { read_only(state, false); }

// The least a batch of these files must do before any analysis: the read
// and the conversion of every value into the sample matrix, as the batch
// loads a recording (128 KB chunks converted while in the cache). Its ratio
// to the bare read is the floor of the batch's own per-recording ratio on
// this machine.
void BM_ReadAndConvert(benchmark::State& state) {
    const std::vector<fs::path> f = files();
    const int jobs = threads(state);
    std::vector<std::unique_ptr<RecordingState>> into;
    for (int t = 0; t < jobs; ++t) into.push_back(std::make_unique<RecordingState>());
    share_out(state, jobs, [&](int t, int i) {
        const fs::path& file = f[static_cast<size_t>(i)];
        recording::read_samples(file, file.string(), *into[static_cast<size_t>(t)]);
        benchmark::DoNotOptimize(into[static_cast<size_t>(t)]->samples[0][0]);
    });
}
void BM_ReadOnlyCold(benchmark::State& state) { read_only(state, true); }

// The machine's own ceilings for the same shape of work: per item a
// recording-sized copy from one buffer to another (bound by memory), or a
// register-only arithmetic loop of about a millisecond (bound by the
// cores). Their speed-ups bound what the batch can reach here.
void BM_MachineMemory(benchmark::State& state) {
    const int jobs = threads(state);
    const Buffers from = buffers(jobs), to = buffers(jobs);
    share_out(state, jobs, [&](int t, int) {
        std::memcpy(to[t].get(), from[t].get(), RECORDING_BYTES);
        benchmark::DoNotOptimize(to[t][RECORDING_BYTES - 1]);
    });
}

void BM_MachineCompute(benchmark::State& state) {
    share_out(state, threads(state), [](int, int) {
        double x = 1;
        for (int i = 0; i < 1'000'000; ++i) x = x * 1.0000001 + 1e-9;
        benchmark::DoNotOptimize(x);
    });
}

void batch_run(benchmark::State& state, int print_flag) {
    std::vector<std::string> f;
    for (const fs::path& p : files()) f.push_back(p.string());
    const int jobs = threads(state);
    batch::Settings settings;
    settings.conditions.PRINT_FLAG = print_flag;
    settings.out_dir = folder() / "out";
    for (auto _ : state) {
        const auto results = app::analyse_all(f, settings, jobs, {});
        for (const auto& r : results)
            if (!r.ok) state.SkipWithError(r.cause.c_str());
    }
    state.counters["items/s"] = benchmark::Counter(RECORDINGS, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jobs"] = jobs;
}

void BM_BatchNoCharts(benchmark::State& state) { batch_run(state, 0); }

// `atmap batch --no-charts --jobs N --table --summary` as a user runs it
// (its summary on stdout set aside), on the first `count` recordings,
// outputs into `out`; with maps, each recording's maps drawn by its worker.
void command_run(benchmark::State& state, const fs::path& out, int count, bool maps, bool cold = false) {
    const int jobs = threads(state);
    std::vector<std::string> args = {"batch", "--no-charts", "--jobs", std::to_string(jobs), "--out", out.string(),
                                     "--table", (out / "beats.csv").string(), "--summary",
                                     (out / "summary.csv").string()};
    if (maps) args.insert(args.end(), {"--maps", (out / "maps").string()});
    const std::vector<fs::path> f = files();
    for (int i = 0; i < count; ++i) args.push_back(f[static_cast<size_t>(i)].string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::ostringstream summary;
    std::streambuf* const stdout_buffer = std::cout.rdbuf(summary.rdbuf());
    for (auto _ : state) {
        if (cold) evict(state, f);
        summary.str("");
        if (app::run_batch(static_cast<int>(argv.size()), argv.data()) != 0) state.SkipWithError("the batch failed");
    }
    std::cout.rdbuf(stdout_buffer);
    state.counters["items/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jobs"] = jobs;
}

void BM_BatchCommand(benchmark::State& state) { command_run(state, tmpfs_out() / "tables", RECORDINGS, false); }
void BM_BatchCommandDisk(benchmark::State& state) { command_run(state, folder() / "out", RECORDINGS, false); }
void BM_BatchCommandCold(benchmark::State& state) {
    command_run(state, tmpfs_out() / "tables", RECORDINGS, false, true);
}
// Maps cost about a hundred times the analysis: 16 recordings.
void BM_BatchCommandMaps(benchmark::State& state) { command_run(state, tmpfs_out() / "maps", 16, true); }
void BM_BatchCharts(benchmark::State& state) { batch_run(state, 1); }

// Argument: threads (0 = one per core).
BENCHMARK(BM_ReadOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOnlyCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndConvert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchNoCharts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCommand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCommandCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCommandDisk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCommandMaps)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCharts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MachineMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MachineCompute)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
