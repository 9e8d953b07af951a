// The batch front end: the command line, a pool of worker threads each
// analysing one recording at a time with its own state, the progress line
// (only when stderr is a terminal), the summary table and the CSV files.
#include "app/batch.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "app/batch_mat.hpp"
#include "app/batch_outputs.hpp"
#include "app/batch_provenance.hpp"
#include "app/map_options.hpp"
#include "app/option_checks.hpp"
#include "app/subcommands.hpp"
#include "batch/tables.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/sjis.hpp"
#include "formats/channel_map.hpp"
#include "formats/import.hpp"
#include "maps/layout.hpp"
#include "maps/score.hpp"
#include "maps/write_maps.hpp"
#include "platform/files.hpp"
#include "platform/whole_files.hpp"

namespace atmap::app {
namespace {

namespace fs = std::filesystem;

constexpr cli::Positional BATCH_ARGUMENTS[] = {
    {"PATH",
     "a recording (*.dat) or a folder of them; with --channels also\n"
     "a file in a standard format (EDF, BDF, GDF...), imported in memory",
     false, true},
};

constexpr cli::Option BATCH_OPTIONS[] = {
    {"--channels", "MAP.csv", "the channel map of those files, as for atmap import (rows channel,source)"},
    {"--recursive", "", "also take the recordings of subfolders"},
    {"--out", "DIR", "write the outputs into DIR (default: beside each recording)"},
    {"--leads", "A,B,C", "display leads, 1..64 (default 13,23,37)"},
    {"--corr", "X", "least correlation of a beat, 0..1, typed as in the dialog (default 0.95)"},
    {"--ratio", "X", "R-wave amplitude ratio, 0..1, typed as in the dialog (default 0.5)"},
    {"--charts", "", "chart every beat and save the pages (the default)"},
    {"--no-charts", "", "no charts: no pages drawn nor saved"},
    {"--template", "MS|auto", "the beat a click at MS ms selects, or the most typical one (default auto)"},
    {"--jobs", "N", "recordings analysed at once (default: number of cores)"},
    {"--table", "FILE.csv", "one row per beat of every recording"},
    {"--summary", "FILE.csv", "one row per recording"},
    {"--mat", "FILE.mat", "every recording's beats, times, flags and conditions as one MATLAB file"},
    {"--recovery", "", "also measure recovery times, ARIs and the beats' fiducials (the table's rt_, ari_ and fiducial columns, the summary's medians; with --maps their maps)"},
    {"--reference", "beat|qrs-onset", "what the tables' and maps' times count from: the beat (the default) or its QRS onset"},
    {"--maps", "DIR", "each recording's activation maps (median, spread, contact sheet) into DIR"},
    {"--maps-per-beat", "", "also one map per beat"},
    LAYOUT_OPTION,
    ISOCHRONE_OPTION,
    FORMAT_OPTION,
    INTERPOLATION_OPTION,
    {"--strict", "", "a recording with a warning fails the run (status 1)"},
    {"--baseline", "", "remove baseline wander before the analysis (zero-phase high-pass at 0.5 Hz)"},
    {"--mains", "50|60", "remove mains hum of 50 or 60 Hz, and its standing-out harmonics, before the analysis"},
    {"--detect-bad", "", "flag bad leads (flat, saturated, hum, noisy, unlike their neighbours) as LEAD:bad-CAUSE"},
    {"--refine", "", "align candidates over +-40 ms and reject beats unlike the median beat on the 64 leads (ectopic)"},
    {"--repair", "", "replace bad leads (found as --detect-bad finds them) by their neighbours' interpolation, flagged LEAD:repaired"},
};

constexpr cli::Command BATCH{
    "atmap batch", "", BATCH_ARGUMENTS, BATCH_OPTIONS,
    "Exit status: 0 when every recording succeeded (warnings included), 1 when any failed\n"
    "(or, with --strict, was warned of), 2 for a bad command line.\n", "wants"};

bool ends_with_dat(const fs::path& p) { return p.extension() == ".dat"; }

std::string seconds_text(double s) {
    const auto whole = static_cast<long>(s + 0.5);
    if (whole >= 60) return std::to_string(whole / 60) + "m" + std::to_string(whole % 60) + "s";
    return std::to_string(whole) + "s";
}

// The signal that asked the batch to stop (0: none), set by the handler: no
// further recording is started, the ones under way finish, and the tables
// of what finished are written. A second signal kills (SA_RESETHAND).
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_batch_stop_signal(int signal) { stop_signal = signal; }

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_batch_stop_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// The updating line: done/total, failures, rate and time left.
class Progress {
public:
    Progress(size_t total, bool shown) : total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

    void finished(const batch::Result& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (!r.ok) {
            ++failed_;
            clear();
            std::cerr << "atmap batch: " << printable(r.file.string()) << ": " << printable(r.cause) << "\n";
        } else if (!r.note.empty()) {
            clear();
            std::cerr << "atmap batch: " << printable(r.file.string()) << ": note: " << r.note << "\n";
        }
        if (r.warned()) ++warned_;
        draw();
    }
    void message(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::cerr << "atmap batch: " << text << "\n";
        draw();
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_) std::cerr << "\n";
    }

private:
    void clear() {
        if (shown_) std::cerr << "\r\x1b[K";
    }
    void draw() {
        if (!shown_) return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = elapsed > 0.0 ? static_cast<double>(done_) / elapsed : 0.0;
        std::string line = "\r\x1b[K[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " +
                           std::to_string(failed_) + " failed";
        if (warned_ > 0) line += ", " + std::to_string(warned_) + " warned";
        if (rate > 0.0) {
            char buf[32];
            const auto res = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed, 1);
            line += ", " + std::string(buf, res.ptr) + " rec/s, " +
                    seconds_text(static_cast<double>(total_ - done_) / rate) + " left";
        }
        std::cerr << line << std::flush;
    }

    std::mutex mutex_;
    size_t total_, done_ = 0, failed_ = 0, warned_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
};

std::string status_text(const batch::Result& r) {
    if (!r.ok) return "failed: " + printable(r.cause);
    if (r.warned()) return "warn: " + analysis::warning_list(r.quality.warnings);
    return "ok";
}

// What the terminal's summary shows of a recording, kept once its rows are
// written: a few words a recording, the numbers written only when shown (its
// name is the file list's).
struct Brief {
    int64_t candidates = -1, beats = -1, template_ms = -1;  // -1: "-"
    std::string status;
    bool ok = false, warned = false;
    explicit Brief(const batch::Result& r)
        : candidates(r.ok ? r.candidates : -1),
          beats(r.ok ? static_cast<int64_t>(r.beats.size()) : -1),
          template_ms(r.template_time ? r.template_time : -1),
          status(status_text(r)),
          ok(r.ok),
          warned(r.warned()) {}
};

std::string shown_number(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

// A line of the terminal's summary: the file as given and its brief.
struct Shown {
    std::string_view file;
    const Brief* brief;
};

// The summary for the terminal: file, candidates, beats, template time, status.
void print_summary(std::ostream& out, const std::vector<Shown>& shown) {
    size_t width = 4;
    for (const Shown& s : shown) width = std::max(width, printable(s.file).size());
    const auto pad = [](std::string s, size_t w, bool right) {
        const std::string fill(w > s.size() ? w - s.size() : 0, ' ');
        return right ? fill + s : s + fill;
    };
    out << pad("file", width, false) << "  candidates  beats  template_ms  status\n";
    for (const Shown& s : shown) {
        const Brief& r = *s.brief;
        out << pad(printable(s.file), width, false) << "  " << pad(shown_number(r.candidates), 10, true) << "  "
            << pad(shown_number(r.beats), 5, true) << "  " << pad(shown_number(r.template_ms), 11, true) << "  "
            << r.status << "\n";
    }
    const auto warned = std::count_if(shown.begin(), shown.end(), [](const Shown& s) { return s.brief->warned; });
    if (warned > 0)
        out << warned << " of " << shown.size() << " recordings warned of: see the warnings of --summary\n";
}

// The tables written while the recordings finish, in the order of the
// files: a finished recording's rows wait only for those before it, so what
// is held is the rows of a few recordings however many there are. Each
// table on its own: one that cannot be written does not cost the other.
class StreamedTables {
public:
    StreamedTables(const fs::path& table, const fs::path& summary, bool recovery, bool reference,
                   batch::SummaryParts parts, size_t count)
        : table_path_(table), summary_path_(summary), recovery_(recovery), reference_(reference), parts_(parts),
          pending_(count) {
        open(table_, table, analysis::quality_header(recovery, reference));
        open(summary_, summary, batch::summary_header(parts));
    }
    // The rows of result i (any thread); written with those before it once they are all in.
    void finished(size_t i, const batch::Result& r) {
        Rows rows{table_path_.empty() ? std::string() : batch::beat_rows(r, recovery_, reference_),
                  summary_path_.empty() ? std::string() : batch::summary_row(r, parts_)};
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[i] = std::move(rows);
        for (; next_ < pending_.size() && pending_[next_]; ++next_) write_rows(next_);
    }
    // A recording that was never analysed (an unreadable folder): its summary
    // row, after the others. Rows still waiting (a recording before them was
    // never started: the batch was stopped) are written first, in order.
    void add(const batch::Result& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        flush_waiting();
        write(summary_, batch::summary_row(r, parts_));
    }
    // False when a table could not be written (the cause told on stderr);
    // those written are added to `written`.
    bool commit(std::vector<fs::path>& written) {
        std::lock_guard<std::mutex> lock(mutex_);
        flush_waiting();
        for (auto [f, path] : {std::pair{&table_, &table_path_}, std::pair{&summary_, &summary_path_}}) {
            if (!*f) continue;
            try {
                (*f)->commit();
                written.push_back(*path);
            } catch (const IoError& e) {
                fail(e);
            }
        }
        return ok_;
    }

private:
    struct Rows {
        std::string table, summary;
    };
    void write_rows(size_t i) {
        write(table_, pending_[i]->table);
        write(summary_, pending_[i]->summary);
        pending_[i].reset();
    }
    void flush_waiting() {
        for (; next_ < pending_.size(); ++next_)
            if (pending_[next_]) write_rows(next_);
    }
    void open(std::unique_ptr<platform::ReplacingFile>& f, const fs::path& path, const std::string& header) {
        if (path.empty()) return;
        try {
            f = std::make_unique<platform::ReplacingFile>(path, jp(path.string()));
            f->write(header.data(), header.size());
        } catch (const IoError& e) {
            f.reset();
            fail(e);
        }
    }
    void write(std::unique_ptr<platform::ReplacingFile>& f, const std::string& text) {
        if (!f) return;
        try {
            f->write(text.data(), text.size());
        } catch (const IoError& e) {
            f.reset();  // its temporary file removed, the old table left as it was
            fail(e);
        }
    }
    void fail(const IoError& e) {
        std::cerr << "atmap batch: " << e.what() << "\n";
        ok_ = false;
    }

    // Fixed before the workers start: read without the lock.
    const fs::path table_path_, summary_path_;
    const bool recovery_, reference_;
    const batch::SummaryParts parts_;
    std::mutex mutex_;
    std::unique_ptr<platform::ReplacingFile> table_, summary_;
    std::vector<std::optional<Rows>> pending_;
    size_t next_ = 0;
    bool ok_ = true;
};

// A recording's maps, drawn from its beat records, which hold their values
// as the quality table writes them: the maps of a batch run and of `atmap
// map` on its table are the same files. Drawn by the worker that analysed
// it, so the maps scale with the jobs. With recovery also the maps of the
// recovery times and ARIs. False, with the cause in `error`, when one could
// not be written.
bool write_maps(const batch::Result& r, const maps::Layout& layout, const maps::MapOptions& options,
                const fs::path& dir, bool recovery, std::string& error) {
    if (!r.ok || r.beats.empty()) return true;
    try {
        maps::MapOptions o = options;
        for (const maps::Measure m : {maps::Measure::Activation, maps::Measure::Recovery, maps::Measure::Ari}) {
            if (m != maps::Measure::Activation && !recovery) break;
            o.measure = m;
            maps::write_recording_maps(maps::recording_stem(r.file.string()), r.beats, layout, o, dir);
        }
    } catch (const IoError& e) {
        error = e.what();
        return false;
    } catch (const std::bad_alloc&) {  // on a worker's thread: nothing above it would catch it
        error = printable(r.file.string()) + ": maps: out of memory";
        return false;
    }
    return true;
}

// The *.dat files of a folder (and of its subfolders, not followed through
// links, when `recursive`) into `found`. A subfolder that cannot be read, or
// read to its end, is one failed entry of `unreadable`, and the rest is still
// taken; the error of opening `dir` itself is returned.
std::error_code walk(const fs::path& dir, bool recursive, std::vector<std::string>& found,
                     std::vector<batch::Result>& unreadable) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return ec;
    const auto failed = [&](const fs::path& p, const std::error_code& why) {
        batch::Result r;
        r.file = p;
        r.cause = "cannot read the folder: " + why.message();
        unreadable.push_back(std::move(r));
    };
    std::vector<fs::path> subfolders;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry;
        if (it->is_directory(entry)) {
            if (recursive && !it->is_symlink(entry)) subfolders.push_back(it->path());
        } else if (ends_with_dat(it->path())) {
            found.push_back(it->path().native());  // a link loop, say, fails in its own run with its cause
        }
    }
    if (ec) failed(dir, ec);
    for (const fs::path& sub : subfolders)
        if (const std::error_code open = walk(sub, true, found, unreadable)) failed(sub, open);
    return {};
}

// The run's provenance, beside its tables. False when it could not be written.
bool write_provenance(const BatchCommand& command, const std::vector<std::string>& files,
                      const std::vector<Shown>& shown, RunRecord& run) {
    const fs::path path = provenance_path(command, files);
    if (path.empty()) return true;
    std::error_code ec;
    run.working_folder = fs::current_path(ec);
    run.recordings = shown.size();
    for (const Shown& s : shown) {
        if (!s.brief->ok) ++run.failed;
        if (s.brief->warned) ++run.warned;
    }
    run.ended = std::chrono::system_clock::now();
    try {
        platform::write_whole_file(path, provenance_json(command, run));
    } catch (const IoError& e) {
        std::cerr << "atmap batch: " << e.what() << "\n";
        return false;
    }
    return true;
}

// Every recording allocates and frees the same few hundred kilobytes (its
// records, its table rows, a conditioned copy of 9 MB). By default glibc
// hands such blocks back to the system when they are freed and maps them
// again for the next recording: each return a TLB flush, each new page a
// fault, which on a virtual machine cost more than a third of a
// recording's time. The batch keeps them (up to 64 MB freed at the top of a
// heap; blocks up to 32 MB, the most glibc allows, from the heaps).
void keep_freed_memory() {
#if defined(__GLIBC__)
    static const bool kept = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)kept;
#endif
}

}  // namespace

std::vector<batch::Result> analyse_all(const std::vector<std::string>& files, const batch::Settings& settings, int jobs,
                                       const std::function<void(size_t, batch::Result&)>& on_done,
                                       const volatile std::sig_atomic_t* stop, bool keep) {
    keep_freed_memory();
    std::vector<batch::Result> results(keep ? files.size() : 0);
    std::vector<char> done(files.size(), 0);
    std::atomic<size_t> next{0};
    const auto stopped = [stop] { return stop && *stop != 0; };
    const auto worker = [&] {
        // One per worker, left unzeroed here: each run zeroes what the loader does not overwrite.
        const std::unique_ptr<ProgramState> state = std::make_unique_for_overwrite<ProgramState>();
        for (size_t i = next++; i < files.size() && !stopped(); i = next++) {
            batch::Result r = batch::analyse_file(files[i], settings, *state);
            done[i] = 1;
            if (on_done) on_done(i, r);
            if (keep) results[i] = std::move(r);
        }
    };
    const size_t n = std::min(files.size(), static_cast<size_t>(std::max(jobs, 1)));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    std::vector<batch::Result> finished;
    for (size_t i = 0; i < results.size(); ++i)
        if (done[i]) finished.push_back(std::move(results[i]));
    return finished;
}

const cli::Command& batch_command() { return BATCH; }

std::optional<BatchCommand> parse_batch(const std::vector<std::string>& args, std::string& error) {
    const auto parsed = cli::parse(BATCH, args, error);
    if (!parsed) return std::nullopt;
    BatchCommand c;
    c.help = parsed->help;
    for (const auto& [a, value] : parsed->given) {
        if (a == "--recursive") {
            c.recursive = true;
        } else if (a == "--charts") {
            c.settings.conditions.PRINT_FLAG = 1;
        } else if (a == "--no-charts") {
            c.settings.conditions.PRINT_FLAG = 0;
        } else if (a == "--out") {
            c.settings.out_dir = value;
        } else if (a == "--table") {
            c.table = value;
        } else if (a == "--summary") {
            c.summary = value;
        } else if (a == "--mat") {
            c.mat = value;
        } else if (a == "--recovery") {
            c.settings.recovery = true;
        } else if (a == "--reference") {
            if (value != "beat" && value != "qrs-onset") {
                error = "--reference wants beat or qrs-onset, not '" + value + "'";
                return std::nullopt;
            }
            c.settings.qrs_onset_reference = c.map_options.qrs_onset_reference = value == "qrs-onset";
        } else if (a == "--maps") {
            c.maps = value;
        } else if (a == "--maps-per-beat") {
            c.map_options.per_beat = true;
        } else if (a == "--layout") {
            c.layout = value;
        } else if (a == "--isochrone") {
            if (!maps::parse_isochrone(value, c.map_options.isochrone)) {
                error = "--isochrone wants a step in ms from 0.5 to 100, not '" + value + "'";
                return std::nullopt;
            }
        } else if (a == "--format") {
            if (!maps::parse_format(value, c.map_options.format)) {
                error = "--format wants png, svg or pdf, not '" + value + "'";
                return std::nullopt;
            }
            c.format_given = true;
        } else if (a == "--interpolation") {
            if (!maps::parse_interpolation(value, c.map_options.interpolation)) {
                error = "--interpolation wants linear or cubic, not '" + value + "'";
                return std::nullopt;
            }
            c.interpolation_given = true;
        } else if (a == "--channels") {
            c.channels = value;
        } else if (a == "--leads") {
            if (!parse_leads(value, c.settings.conditions, error)) return std::nullopt;
        } else if (a == "--corr") {
            if (!parse_coefficient(a, value, c.settings.conditions.CORR_MIN, error)) return std::nullopt;
        } else if (a == "--ratio") {
            if (!parse_coefficient(a, value, c.settings.conditions.R_RATIO, error)) return std::nullopt;
        } else if (a == "--template") {
            if (!parse_template(value, c.settings.template_ms, error)) return std::nullopt;
        } else if (a == "--strict") {
            c.strict = true;
        } else if (a == "--detect-bad") {
            c.settings.detect_bad = true;
        } else if (a == "--refine") {
            c.settings.refine = true;
        } else if (a == "--repair") {
            c.settings.repair = true;
        } else if (a == "--baseline") {
            c.settings.conditioning.baseline = true;
        } else if (a == "--mains") {
            if (value != "50" && value != "60") {
                error = "--mains wants 50 or 60, not '" + value + "'";
                return std::nullopt;
            }
            c.settings.conditioning.mains = value == "50" ? 50 : 60;
        } else if (a == "--jobs") {
            const int32_t n = parse_integer<int32_t>(value).value_or(0);
            if (n < 1) {
                error = "--jobs wants a whole number of at least 1, not '" + value + "'";
                return std::nullopt;
            }
            c.jobs = n;
        }
    }
    c.paths.assign(parsed->positional.begin(), parsed->positional.end());
    if (c.maps.empty() && (c.map_options.per_beat || c.format_given || c.interpolation_given)) {
        error = "--maps-per-beat, --format and --interpolation go with --maps DIR";
        return std::nullopt;
    }
    if (!c.layout.empty() && c.maps.empty() && !c.settings.detect_bad && !c.settings.repair) {
        error = "--layout goes with --maps DIR, --detect-bad or --repair";
        return std::nullopt;
    }
    if (c.paths.empty() && !c.help) {
        error = "no recording or folder given";
        return std::nullopt;
    }
    return c;
}

std::optional<Recordings> collect_recordings(const BatchCommand& command, std::string& error) {
    Recordings found;
    std::vector<std::string> files;
    for (const std::string& p : command.paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<std::string> in_folder;
            if (const std::error_code open = walk(p, command.recursive, in_folder, found.unreadable)) {
                error = "cannot read the folder " + p + ": " + open.message();
                return std::nullopt;
            }
            std::sort(in_folder.begin(), in_folder.end());
            files.insert(files.end(), in_folder.begin(), in_folder.end());
        } else if (!ends_with_dat(p) && command.channels.empty()) {
            error = p + " is not a recording (*.dat) nor a folder (--channels MAP.csv imports other formats)";
            return std::nullopt;
        } else {
            files.push_back(p);  // a missing or unreadable one is reported by its run
        }
    }
    // Two recordings writing the same outputs would overwrite each other, at the same time.
    // Keyed by text: a path keeps each of its components too.
    std::map<std::string, size_t> by_output;  // -> the first of `files` writing them
    PathIdentities ids;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& f = files[i];
        const fs::path out = ids.of(batch::output_names(f, command.settings.out_dir, false).at_file);
        const auto [it, fresh] = by_output.emplace(out.native(), i);
        const std::string& first = files[it->second];
        if (fresh) {
            found.files.push_back(f);
        } else if (ids.of(first) != ids.of(f)) {
            error = first + " and " + f + " would write the same outputs (" + out.string() + ")";
            return std::nullopt;
        }
    }
    return found;
}

int run_batch(int argc, char** argv) {
    RunRecord run;
    run.started = std::chrono::system_clock::now();
    run.arguments.assign(argv, argv + argc);
    run.arguments.front() = "atmap batch";  // argv[0] is the subcommand's name
    std::string error;
    std::optional<BatchCommand> command = parse_batch(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!command) return cli::fail(BATCH, error);
    if (command->help) return cli::help(BATCH);
    batch::Settings settings = command->settings;
    if (!command->channels.empty()) {
        try {
            settings.import = [map = formats::read_channel_map(command->channels)](const fs::path& f,
                                                                                  RecordingState& rec) {
                formats::import_recording(f, map, {}, rec);
            };
        } catch (const IoError& e) {
            std::cerr << "atmap batch: " << e.what() << "\n";
            return 2;
        }
    }
    const std::optional<Recordings> found = collect_recordings(*command, error);
    if (!found) {
        std::cerr << "atmap batch: " << error << "\n";
        return 2;
    }
    // The recordings are found: the names as given are not kept twice, and
    // the pages of the arguments' copies go back to the system, so that a
    // long batch's peak is its run's and not its command line's.
    std::vector<std::string>().swap(command->paths);
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    const std::vector<std::string>& files = found->files;
    if (files.empty() && found->unreadable.empty()) {
        std::cerr << "atmap batch: no recordings (*.dat) found\n";
        return 1;
    }
    if (const std::string conflict = output_conflict(*command, files); !conflict.empty()) {
        std::cerr << "atmap batch: " << conflict << "\n";
        return 2;
    }
    if (!command->settings.out_dir.empty()) {
        std::error_code ec;
        fs::create_directories(command->settings.out_dir, ec);
        if (ec) {
            std::cerr << "atmap batch: cannot create the folder " << command->settings.out_dir.string() << ": "
                      << ec.message() << "\n";
            return 1;
        }
    }
    std::optional<maps::Layout> layout;
    if (!command->layout.empty()) {
        try {
            layout = maps::parse_layout(platform::read_whole_file(command->layout), command->layout.string());
        } catch (const std::exception& e) {  // IoError or FormatError
            std::cerr << "atmap batch: " << e.what() << "\n";
            return 2;
        }
        // A lab's layout decides the neighbours of the bad-lead detection and repair too.
        settings.places = maps::places_of(*layout);
    }
    if (!command->maps.empty()) {
        if (!layout) layout = maps::default_layout();
        // The maps are named after the stem as the map command reads it from a table.
        try {
            maps::check_map_names(files);
        } catch (const FormatError& e) {
            std::cerr << "atmap batch: " << e.what() << " in " << command->maps.string() << "\n";
            return 2;
        }
    }
    std::optional<OutputLocks> locks;
    try {
        locks.emplace(*command, files);
    } catch (const IoError& e) {
        std::cerr << "atmap batch: " << e.what() << "\n";
        return 1;
    }
    std::string lowered;
    const int jobs = worker_count(command->jobs, files.size(), settings.conditions.PRINT_FLAG == 1, lowered);
    if (!lowered.empty()) std::cerr << "atmap batch: " << lowered << "\n";

    bool draw_maps = !command->maps.empty(), maps_ok = true;
    if (draw_maps) {
        try {
            fs::create_directories(command->maps);
        } catch (const fs::filesystem_error& e) {
            std::cerr << "atmap batch: " << e.what() << "\n";
            draw_maps = maps_ok = false;
        }
    }

    Progress progress(files.size() + found->unreadable.size(), ::isatty(STDERR_FILENO) == 1);
    for (const batch::Result& r : found->unreadable) progress.finished(r);
    StreamedTables tables(command->table, command->summary, settings.recovery, settings.qrs_onset_reference,
                          {.recovery = settings.recovery, .bad_leads = settings.detect_bad || settings.repair}, files.size());
    std::vector<std::optional<Brief>> briefs(files.size());
    // The MATLAB file is written whole at the end: only then are the beats kept.
    const bool keep_beats = !command->mat.empty();
    std::atomic<bool> maps_failed{false};
    catch_stop_signals();
    // Each worker draws the maps of the recording it analysed (the maps scale
    // with the jobs), hands its rows to the tables and keeps only its brief.
    const auto on_done = [&](size_t i, batch::Result& r) {
        std::string map_error;
        if (draw_maps && !write_maps(r, *layout, command->map_options, command->maps, settings.recovery, map_error)) {
            maps_failed = true;
            progress.message(map_error);
        }
        progress.finished(r);
        tables.finished(i, r);
        briefs[i].emplace(r);
    };
    std::vector<batch::Result> results = analyse_all(files, settings, jobs, on_done, &stop_signal, keep_beats);
    progress.end();
    std::vector<Brief> unreadable;
    for (const batch::Result& r : found->unreadable) {
        unreadable.emplace_back(r);
        tables.add(r);
    }
    std::vector<Shown> shown;
    shown.reserve(files.size() + unreadable.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (briefs[i]) shown.push_back({files[i], &*briefs[i]});
    const size_t analysed = shown.size();
    for (size_t i = 0; i < unreadable.size(); ++i) shown.push_back({found->unreadable[i].file.native(), &unreadable[i]});
    print_summary(std::cout, shown);

    bool all_ok = std::all_of(shown.begin(), shown.end(), [&](const Shown& s) {
        return s.brief->ok && !(command->strict && s.brief->warned);
    });
    all_ok = tables.commit(run.written) && all_ok;
    if (!command->mat.empty()) {
        results.insert(results.end(), found->unreadable.begin(), found->unreadable.end());
        const bool mat_ok = write_batch_mat(*command, results, draw_maps ? &*layout : nullptr);
        if (mat_ok) run.written.push_back(command->mat);
        all_ok = mat_ok && all_ok;
    }
    all_ok = all_ok && maps_ok && !maps_failed;
    all_ok = write_provenance(*command, files, shown, run) && all_ok;
    if (stop_signal != 0) {
        std::cerr << "atmap batch: interrupted by " << (stop_signal == SIGINT ? "SIGINT" : "SIGTERM") << ": "
                  << analysed << " of " << files.size()
                  << " recordings analysed, their tables written\n";
        return 128 + stop_signal;
    }
    return all_ok ? 0 : 1;
}

}  // namespace atmap::app
