// Writing EDF+/BDF+ through EDFlib. EDFlib stores annotations in the
// annotation signals of the data records, at most one per signal and record,
// and drops the rest without a word: the records and annotation signals are
// sized for the annotations before anything is written. The texts are few
// ("beat", "lead 1".."lead 64"): BioSig refuses a file with more than 256
// distinct annotation texts.
#include "formats/export.hpp"

#include <edflib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/beat_record.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/sjis.hpp"
#include "formats/edf_header.hpp"
#include "formats/import.hpp"
#include "platform/files.hpp"
#include "platform/whole_files.hpp"

namespace atmap::formats {

namespace {

constexpr int MAX_ANNOTATION_SIGNALS = 64;     // EDFlib's limit
constexpr long long TICKS_PER_MS = 10;          // annotation onsets are in units of 100 µs
constexpr int RECORD_DURATION_1S = 100000;      // units of 10 µs
constexpr int DIGITAL_MIN = -32768;             // the recording's 16 bits, also in a BDF's 24
constexpr int DIGITAL_MAX = 32767;
constexpr double PHYSICAL_FIELD_LIMIT = 1e7;    // a physical minimum of 8 characters is above -10,000,000

struct Layout {
    int record_ms;           // duration of one data record
    int annotation_signals;
};

// One-second records, or records of 0.1 s when the annotations need more
// room than 64 annotation signals give in 32 records (320 records hold the
// 199 x 65 annotations of the largest table), or of 0.05 s when even those
// do not hold them (640 records: the 199 x 129 with the recovery instants).
Layout layout_for(long long annotations) {
    const long long per_record = MAX_ANNOTATION_SIGNALS;
    const int record_ms = annotations <= RECORDED_ROWS / 1000 * per_record  ? 1000
                          : annotations <= RECORDED_ROWS / 100 * per_record ? 100
                                                                             : 50;
    const long long records = RECORDED_ROWS / record_ms;
    const auto signals = static_cast<int>(std::max(1LL, (annotations + records - 1) / records));
    assert(signals <= MAX_ANNOTATION_SIGNALS);
    return {record_ms, signals};
}

struct Annotation {
    long long onset;  // 100 µs units
    std::string text;
};

std::vector<Annotation> annotations_of(const RecordingState& rec, const ActivationState& beats, const ExportOptions& options) {
    const bool activations = options.activations;
    std::vector<Annotation> list;
    // The recovery instants as the batch table measures them (hundredths of a ms, to 100 us here).
    const std::vector<analysis::BeatRecord> records =
        options.recoveries ? analysis::beat_records(rec, beats, {}, activation::TROUGH_HALF_WIDTH, true)
                           : std::vector<analysis::BeatRecord>{};
    for (int b = 1; b <= beats.BEAT_COUNT; ++b) {
        const long long t = beats.BEAT_TIMES(b);
        list.push_back({(t - 1) * TICKS_PER_MS, "beat"});
        if (!activations) continue;
        for (int lead = 1; lead <= LEADS; ++lead) {
            const int position = beats.AT_TABLE(b, lead);  // 0: none found
            if (position == 0) continue;
            // Position p of the activation window is row t + p - AT_BEFORE.
            list.push_back({(t + position - AT_BEFORE - 1) * TICKS_PER_MS, "lead " + std::to_string(lead)});
        }
        if (records.empty()) continue;
        for (int lead = 1; lead <= LEADS; ++lead)
            if (const auto& rt = records[static_cast<size_t>(b - 1)].rt[static_cast<size_t>(lead - 1)])
                list.push_back({std::llround((static_cast<double>(t) + *rt - 1.0) * TICKS_PER_MS), "rt lead " + std::to_string(lead)});
    }
    return list;
}

bool is_bdf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".bdf") return true;
    if (ext == ".edf") return false;
    throw IoError(file.string(), "the output's name must end in .edf or .bdf");
}

std::string open_error(int code) {
    switch (code) {
        case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY: return "cannot create the file";
        case EDFLIB_MAXFILES_REACHED: return "too many open files";
        case EDFLIB_FILE_ALREADY_OPENED: return "the file is already open";
        case EDFLIB_MALLOC_ERROR: return "out of memory";
        default: return "EDFlib cannot open the file for writing (" + std::to_string(code) + ")";
    }
}

// EDFlib writes only to a file it opens by name: it writes a file of its own
// beside the output, created empty here under a fresh name and removed when done.
class EdflibFile {
public:
    EdflibFile(const std::filesystem::path& output, const std::string& name) {
        std::string pattern = (output.parent_path() / ("." + output.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw IoError("cannot open " + name, std::strerror(errno));
        ::close(fd);
        path_ = pattern;
    }
    ~EdflibFile() { ::unlink(path_.c_str()); }
    EdflibFile(const EdflibFile&) = delete;
    EdflibFile& operator=(const EdflibFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes the recording and its annotations through EDFlib.
void write_through_edflib(const RecordingState& rec, const std::vector<Annotation>& annotations, bool bdf,
                          double gain, const std::filesystem::path& file, const std::string& name) {
    const Layout layout = layout_for(static_cast<long long>(annotations.size()));
    const int samples_per_record = layout.record_ms;  // at 1 kHz

    const int handle =
        edfopen_file_writeonly(file.c_str(), bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, CHANNELS);
    if (handle < 0) throw IoError(name, open_error(handle));
    bool ok = edf_set_datarecord_duration(handle, RECORD_DURATION_1S / 1000 * layout.record_ms) == 0 &&
              edf_set_number_of_annotation_signals(handle, layout.annotation_signals) == 0 &&
              edf_set_startdatetime(handle, 1985, 1, 1, 0, 0, 0) == 0 &&  // unknown: the format's own placeholder date
              edf_set_equipment(handle, "atmap") == 0;
    for (int s = 0; ok && s < CHANNELS; ++s) {
        ok = edf_set_samplefrequency(handle, s, samples_per_record) == 0 &&
             edf_set_digital_minimum(handle, s, DIGITAL_MIN) == 0 &&
             edf_set_digital_maximum(handle, s, DIGITAL_MAX) == 0 &&
             edf_set_physical_minimum(handle, s, DIGITAL_MIN * gain) == 0 &&
             edf_set_physical_maximum(handle, s, DIGITAL_MAX * gain) == 0 &&
             edf_set_physical_dimension(handle, s, "uV") == 0 &&
             edf_set_label(handle, s, channel_label(s + 1).c_str()) == 0;
    }
    // The system's reason for a write that failed (errno is cleared before each).
    int error = 0;
    auto wrote = [&error](int result) {
        if (result != 0 && error == 0) error = errno;
        return result == 0;
    };
    std::vector<int> buffer(static_cast<size_t>(samples_per_record) * CHANNELS);
    for (int first = 1; ok && first <= RECORDED_ROWS; first += samples_per_record) {
        // One record: each signal's samples in turn.
        for (int ch = 1; ch <= CHANNELS; ++ch)
            for (int i = 0; i < samples_per_record; ++i)
                buffer[static_cast<size_t>((ch - 1) * samples_per_record + i)] = rec.SAMPLES(ch, first + i);
        errno = 0;
        ok = wrote(edf_blockwrite_digital_samples(handle, buffer.data()));
    }
    for (size_t a = 0; ok && a < annotations.size(); ++a) {
        errno = 0;
        ok = wrote(edfwrite_annotation_utf8(handle, annotations[a].onset, -1, annotations[a].text.c_str()));
    }
    errno = 0;
    const bool closed = wrote(edfclose_file(handle));
    if (!ok || !closed)
        throw IoError("cannot write " + name, error != 0 ? std::strerror(error) : "EDFlib could not write the file");
}

}  // namespace

std::string channel_label(int channel) {
    return channel > LEAD_CHANNEL_OFFSET ? "lead" + std::to_string(channel - LEAD_CHANNEL_OFFSET)
                                         : "ch" + std::to_string(channel);
}

void export_recording(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                      const ExportOptions& options) {
    const std::string name = file.string();
    const bool bdf = is_bdf(file);
    if (!(options.gain > 0)) throw IoError(name, "the gain must be a positive number of microvolts per unit");
    if (DIGITAL_MIN * options.gain <= -PHYSICAL_FIELD_LIMIT)
        throw IoError(name, "the gain gives a physical range beyond the 8 characters of EDF's header "
                            "(at most 305 uV per unit)");
    if (options.gain < MIN_EXPORT_GAIN)
        throw IoError(name, "--gain " + number_text(options.gain) + " is below " + number_text(MIN_EXPORT_GAIN) +
                                " uV per unit (1/32768), the smallest whose physical range EDF's 8-character "
                                "header fields hold");
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw IoError(name, "it is a symbolic link, which is not followed");
    const std::vector<Annotation> annotations = beats ? annotations_of(rec, *beats, options)
                                                      : std::vector<Annotation>{};

    platform::ReplacingFile output(file, jp(name));  // first: a folder that cannot take the file fails here
    const EdflibFile edflib(file, name);
    write_through_edflib(rec, annotations, bdf, options.gain, edflib.path(), name);
    const std::string bytes = platform::read_whole_file(edflib.path());
    // A write that EDFlib did not report would leave the file shorter than its header gives.
    const EdfLayout layout = check_edf_header(bytes, static_cast<long long>(bytes.size()), name);
    if (layout.header_bytes + layout.records * layout.record_bytes != static_cast<long long>(bytes.size()))
        throw IoError("cannot write " + name, "EDFlib wrote a file of another length than its header gives");
    output.write(bytes.data(), bytes.size());
    output.commit();
}

}  // namespace atmap::formats
