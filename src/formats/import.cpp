// Reading through BioSig and resampling through libsoxr.
//
// BioSig gives the signals of every record at the file's highest rate, a
// slower signal's samples repeated; taking every n-th row gives them back at
// their own rate. The file is read from its first record: with the BioSig of
// Debian 12 (2.5.0) a read that starts at a later record returns data from
// the wrong place, so only the mapped signals are read, up to the end of the
// 32 s (and the resampling margin).
#include "formats/import.hpp"

#include <biosig.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "formats/edf_header.hpp"
#include "recording/load.hpp"

namespace atmap::formats {

namespace {

namespace fs = std::filesystem;

constexpr double OUTPUT_RATE = 1000.0;       // Hz of the recording
constexpr double SPAN_SECONDS = RECORDED_ROWS / OUTPUT_RATE;
constexpr double RESAMPLE_MARGIN = 1.0;      // s of signal beyond both ends fed to the resampler where the file has it
constexpr uint16_t VOLT_CODE = 4256;         // BioSig's dimension code of the volt; the low 5 bits are the prefix
constexpr double MICROVOLT = 1e-6;           // V
constexpr int16_t OUTPUT_MAX = 32767;
constexpr int16_t OUTPUT_MIN = -32768;

// BioSig keeps tables of its own and does not say it is thread-safe: one
// file at a time goes through it, so that imports may run in parallel. A
// file's samples, once read, are read outside it.
std::recursive_mutex& biosig_lock() {
    static std::recursive_mutex lock;
    return lock;
}

struct SourceCloser {
    void operator()(HDRTYPE* hdr) const {
        const std::lock_guard<std::recursive_mutex> hold(biosig_lock());
        sclose(hdr);
        destructHDR(hdr);
    }
};
using Source = std::unique_ptr<HDRTYPE, SourceCloser>;

// An EDF or BDF whose header does not hold together is refused before
// BioSig sees it; any other file goes to BioSig as it is.
void check_standard_header(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;  // open_source says why
    std::string head(8, '\0');
    if (!in.read(head.data(), 8) || !looks_like_edf(head)) return;
    in.seekg(0, std::ios::end);
    const long long size = in.tellg();
    if (size < 0) return;  // not a file whose length is known: BioSig says what it makes of it
    head.resize(static_cast<size_t>(std::min(size, EDF_FIXED_HEADER * (1 + EDF_MAX_SIGNALS))));
    in.seekg(0);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    check_edf_header(head, size, file.string());
}

Source open_source(const fs::path& file) {
    // BioSig reports a missing or unreadable file as a format error: say what the system says.
    std::FILE* probe = std::fopen(file.c_str(), "rb");
    if (!probe) throw IoError(file.string(), std::strerror(errno));
    std::fclose(probe);
    HDRTYPE* hdr = constructHDR(0, 0);
    biosig_reset_flag(hdr, BIOSIG_FLAG_OVERFLOWDETECTION);  // values at the range's ends stay values
    Source source(sopen(file.c_str(), "r", hdr));
    if (const int code = serror2(source.get()); code != 0) {
        const char* message = biosig_get_errormsg(source.get());
        const std::string reason = message && *message ? std::string(message)
                                                       : "BioSig cannot read it (error " + std::to_string(code) + ")";
        throw IoError(file.string(), reason);
    }
    if (source->NRec < 0 || source->SPR == 0 || !(source->SampleRate > 0))
        throw IoError(file.string(), "the file does not say how long it is or at what rate it was sampled");
    return source;
}

struct Signal {
    int channel_index = 0;  // in BioSig's channel list
    std::string label;      // as the file spells it, blanks trimmed: what the map names
    std::string shown;      // as messages and the report show it
    double rate = 0.0;      // Hz
    size_t samples = 0;
    int step = 1;           // rows of the file's rate per sample of this signal
};

std::string trimmed(const char* text) {
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The data signals, numbered from 1 in file order; annotation channels
// (which BioSig leaves switched off) are not signals and take no number.
std::vector<Signal> data_signals(const HDRTYPE& hdr) {
    std::vector<Signal> signals;
    for (int k = 0; k < hdr.NS; ++k) {
        const CHANNEL_TYPE& c = hdr.CHANNEL[k];
        if (c.OnOff == 0 || c.SPR == 0) continue;
        Signal s;
        s.channel_index = k;
        s.label = trimmed(c.Label);
        s.shown = shown_label(s.label);
        s.rate = hdr.SampleRate * c.SPR / hdr.SPR;
        s.samples = static_cast<size_t>(hdr.NRec) * c.SPR;
        s.step = static_cast<int>(hdr.SPR / c.SPR);
        signals.push_back(std::move(s));
    }
    return signals;
}

std::string signal_list(const std::vector<Signal>& signals) {
    std::string list;
    for (size_t i = 0; i < signals.size(); ++i)
        list += (i ? ", #" : "#") + std::to_string(i + 1) + " '" + signals[i].shown + "'";
    return list.empty() ? "none" : list;
}

// Index into `signals` of a map entry's source.
size_t resolve(const ChannelSource& entry, const std::vector<Signal>& signals, const std::string& file) {
    const std::string subject = file + ", channel " + std::to_string(entry.channel);
    if (entry.number > 0) {
        if (static_cast<size_t>(entry.number) > signals.size())
            throw IoError(subject, "no signal #" + std::to_string(entry.number) + " (the file has " +
                                       std::to_string(signals.size()) + ")");
        return static_cast<size_t>(entry.number - 1);
    }
    std::vector<size_t> found;
    for (size_t i = 0; i < signals.size(); ++i)
        if (signals[i].label == entry.label) found.push_back(i);
    if (found.empty())
        throw IoError(subject, "no signal labelled '" + shown_label(entry.label) +
                                   "'; the file's signals: " + signal_list(signals));
    if (found.size() > 1)
        throw IoError(subject, "the label '" + shown_label(entry.label) + "' names signals #" +
                                   std::to_string(found[0] + 1) + " and #" + std::to_string(found[1] + 1) +
                                   "; name one by its number");
    return found[0];
}

// Microvolts per physical unit of a channel; throws for a dimension that is not a voltage.
double microvolts_per_unit(const CHANNEL_TYPE& c, const std::string& subject) {
    if ((c.PhysDimCode & ~0x1Fu) != VOLT_CODE) {
        const std::string known =
            c.PhysDimCode ? "'" + std::string(PhysDim3(c.PhysDimCode)) + "'" : "missing or unknown";
        throw IoError(subject, "its physical dimension is " + known + ", not a voltage (V, mV, uV, nV)");
    }
    return PhysDimScale(c.PhysDimCode) / MICROVOLT;
}

// A calibration maps the digital range onto the physical one: either range
// of no width leaves nothing to scale (BioSig would give zeros or one value).
void check_calibration(const CHANNEL_TYPE& c, const std::string& subject) {
    if (c.DigMin == c.DigMax)
        throw IoError(subject, "its digital minimum and digital maximum are both " + number_text(c.DigMin) +
                                   ": the values have no range to scale");
    if (c.PhysMin == c.PhysMax)
        throw IoError(subject, "its physical minimum and physical maximum are both " + number_text(c.PhysMin) +
                                   ": the values have no range to scale");
}

// The 32,000 values at 1 kHz from `start_ms` of a signal given at `rate`.
std::vector<double> at_output_rate(std::span<const double> x, double rate, long start_ms,
                                   const std::string& subject) {
    std::vector<double> out(RECORDED_ROWS);
    if (rate == OUTPUT_RATE) {
        std::copy_n(x.begin() + start_ms, RECORDED_ROWS, out.begin());
        return out;
    }
    // Begin the resampled stretch at a sample whose time is a whole ms, so
    // that its outputs fall on the recording's rows (the resampler puts
    // output k at input time k / ratio).
    size_t first = 0;
    long first_ms = 0;
    if (rate == std::floor(rate) && rate < 1e9) {
        const long r = static_cast<long>(rate);
        const long g = std::gcd(r, 1000L);
        const long period_ms = 1000L / g;  // the grid of instants shared by both rates
        const long wanted_ms = std::max(0L, start_ms - static_cast<long>(RESAMPLE_MARGIN * 1000));
        first_ms = wanted_ms / period_ms * period_ms;
        first = static_cast<size_t>(first_ms / period_ms * (r / g));
    }
    const double end_seconds = static_cast<double>(start_ms) / 1000.0 + SPAN_SECONDS + RESAMPLE_MARGIN;
    const size_t last = std::min(x.size(), static_cast<size_t>(std::ceil(end_seconds * rate)) + 1);
    const size_t length = last - first;
    const double ratio = OUTPUT_RATE / rate;
    thread_local std::vector<double> resampled;  // reused: fresh memory costs its first touch
    resampled.resize(static_cast<size_t>(std::ceil(static_cast<double>(length) * ratio)) + 16);
    // Polyphase for rational ratios, linear phase, libsoxr's "HQ" (20-bit):
    // flat to 91.3 % of the output's Nyquist frequency, 2048 Hz to 1 kHz
    // measured with sines at 0.00 dB to 456 Hz and 138 dB or more down from
    // 500 Hz on; 36x fewer instructions than libsamplerate's medium sinc.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the batch's workers are the parallelism
    size_t generated = 0;
    if (const soxr_error_t err = soxr_oneshot(rate, OUTPUT_RATE, 1, x.data() + first, length, nullptr,
                                              resampled.data(), resampled.size(), &generated, &io, &quality, &runtime))
        throw IoError(subject, std::string("resampling failed: ") + err);
    const long offset = start_ms - first_ms;
    for (long j = 0; j < RECORDED_ROWS; ++j) {
        // The last output may fall a fraction of a sample past the file's end: it keeps the last value.
        const long k = std::min(offset + j, static_cast<long>(generated) - 1);
        out[static_cast<size_t>(j)] = resampled[static_cast<size_t>(k)];
    }
    return out;
}

// Where one signal's samples lie in records read straight from an EDF or
// BDF file: little-endian integers of `bytes` bytes, `per_record` of them
// from byte `first` of each record.
struct RecordColumn {
    const uint8_t* records = nullptr;
    size_t record_count = 0, record_bytes = 0, first = 0, per_record = 0;
    int bytes = 2;
    double cal = 1.0, off = 0.0, scale = 1.0;  // BioSig's calibration, then µV per physical unit
};

// The column's samples in µV, computed as BioSig computes them (the integer
// times the gain factor plus the bias), then scaled as its block would be.
void gather(const RecordColumn& c, std::vector<double>& out) {
    out.resize(c.record_count * c.per_record);
    double* to = out.data();
    for (size_t r = 0; r < c.record_count; ++r) {
        const uint8_t* p = c.records + r * c.record_bytes + c.first;
        if (c.bytes == 2) {
            for (size_t k = 0; k < c.per_record; ++k, p += 2) {
                const auto d = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
                *to++ = (static_cast<double>(d) * c.cal + c.off) * c.scale;
            }
        } else {
            for (size_t k = 0; k < c.per_record; ++k, p += 3) {
                const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
                *to++ = (static_cast<double>(d) * c.cal + c.off) * c.scale;
            }
        }
    }
}

// One mapped signal of the file at its own rate: in µV in place in BioSig's
// block when its samples lie there one after another, gathered into `own`
// when they are repeated there, or still in the records read straight from
// the file (gathered by the thread that resamples it, into memory it reuses:
// 64 signals of doubles would be three times the file's bytes, first touched).
struct NativeSignal {
    int number = 0;  // 1-based, as in the map
    double rate = 0.0;
    std::string label;
    std::span<const double> microvolts;
    std::vector<double> own;
    RecordColumn column;
};

// The mapped signals and what holds their samples.
struct MappedSignals {
    Source source;
    std::unique_ptr<uint8_t[]> records;
    std::vector<NativeSignal> signals;
};

// BioSig's data types of EDF's and BDF's samples: 16- and 24-bit integers.
constexpr uint16_t INT16_TYPE = 3, INT24_TYPE = 255 + 24;

// Reads `records` records of an EDF or BDF file straight into memory when
// every mapped signal is a plain integer column of them, which is most of
// what BioSig's own read costs (converting every record of the file's
// signals into a block of doubles). Null when the file is not such a file.
std::unique_ptr<uint8_t[]> read_records(const fs::path& file, const HDRTYPE& hdr, const std::vector<Signal>& signals,
                                        const std::vector<double>& scale, size_t records) {
    if (hdr.TYPE != EDF && hdr.TYPE != BDF) return nullptr;
    for (size_t i = 0; i < signals.size(); ++i) {
        const CHANNEL_TYPE& c = hdr.CHANNEL[signals[i].channel_index];
        if (scale[i] != 0.0 && c.GDFTYP != (hdr.TYPE == EDF ? INT16_TYPE : INT24_TYPE)) return nullptr;
    }
    const size_t bytes = records * hdr.AS.bpb;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size < hdr.HeadLen || size - hdr.HeadLen < bytes) return nullptr;  // BioSig says what it makes of it
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]);
    std::ifstream in(file, std::ios::binary);
    in.seekg(hdr.HeadLen);
    if (!in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(bytes))) return nullptr;
    return data;
}

// Opens the file, resolves the map (filling report.signals), checks each
// source, and reads the mapped signals up to the end of the 32 s from
// `start_ms` and the resampling margin. One entry per distinct signal.
MappedSignals read_mapped_signals(const fs::path& file, const ChannelMap& map, long start_ms, bool through_biosig,
                                  ImportReport& report) {
    const std::lock_guard<std::recursive_mutex> hold(biosig_lock());
    const std::string name = file.string();
    Source source = open_source(file);
    HDRTYPE& hdr = *source;
    const std::vector<Signal> signals = data_signals(hdr);
    const double start = static_cast<double>(start_ms) / 1000.0;

    std::vector<double> scale(signals.size(), 0.0);  // µV per physical unit; 0 for a signal not mapped
    for (const ChannelSource& entry : map) {
        const size_t i = resolve(entry, signals, name);
        const Signal& s = signals[i];
        const std::string subject = name + ", signal #" + std::to_string(i + 1) + " '" + s.shown + "'";
        scale[i] = microvolts_per_unit(hdr.CHANNEL[s.channel_index], subject);
        check_calibration(hdr.CHANNEL[s.channel_index], subject);
        const double seconds = static_cast<double>(s.samples) / s.rate;
        if (start + SPAN_SECONDS > seconds + 1e-9)
            throw IoError(subject, "holds " + number_text(seconds) + " s; 32 s from " + number_text(start) +
                                       " s need " + number_text(start + SPAN_SECONDS) + " s");
        report.signals.push_back({entry.channel, static_cast<int>(i + 1), s.shown, s.rate});
    }

    // Only the mapped signals are read, from the first record on; they come in file order.
    for (int k = 0; k < hdr.NS; ++k) hdr.CHANNEL[k].OnOff = 0;
    for (size_t i = 0; i < signals.size(); ++i)
        if (scale[i] != 0.0) hdr.CHANNEL[signals[i].channel_index].OnOff = 1;
    const double record_seconds = hdr.SPR / hdr.SampleRate;
    const double end_seconds = start + SPAN_SECONDS + RESAMPLE_MARGIN;
    const size_t records =
        std::min(static_cast<size_t>(hdr.NRec), static_cast<size_t>(std::ceil(end_seconds / record_seconds)));
    MappedSignals out;
    if (!through_biosig) out.records = read_records(file, hdr, signals, scale, records);
    report.read_directly = out.records != nullptr;
    if (out.records) {
        for (size_t i = 0; i < signals.size(); ++i) {
            if (scale[i] == 0.0) continue;
            const CHANNEL_TYPE& c = hdr.CHANNEL[signals[i].channel_index];
            RecordColumn column{out.records.get(), records, hdr.AS.bpb, c.bi, c.SPR, hdr.TYPE == EDF ? 2 : 3,
                                c.Cal, c.Off, scale[i]};
            out.signals.push_back({static_cast<int>(i + 1), signals[i].rate, signals[i].shown, {}, {}, column});
        }
        out.source = std::move(source);
        return out;
    }
    if (sread(nullptr, 0, records, &hdr) != records || serror2(&hdr) != 0) {
        const char* message = biosig_get_errormsg(&hdr);
        throw IoError(name, message && *message ? message : "cannot read the signals");
    }
    const size_t rows = hdr.data.size[0];
    biosig_data_type* block = hdr.data.block;
    for (size_t i = 0; i < signals.size(); ++i) {
        if (scale[i] == 0.0) continue;
        const Signal& s = signals[i];
        double* column = block + out.signals.size() * rows;
        const auto step = static_cast<size_t>(s.step);
        NativeSignal native{static_cast<int>(i + 1), s.rate, s.shown, {}, {}, {}};
        if (step == 1) {
            for (size_t k = 0; k < rows; ++k) column[k] *= scale[i];
            native.microvolts = {column, rows};
        } else {
            native.own.resize(rows / step);
            for (size_t k = 0; k < native.own.size(); ++k) native.own[k] = column[k * step] * scale[i];
            native.microvolts = native.own;
        }
        out.signals.push_back(std::move(native));
    }
    out.source = std::move(source);
    return out;
}

// Runs work(i) for i in [0, n) on up to `threads` threads; the first
// exception thrown is thrown here once all have stopped.
template <class Work>
void for_each_index(size_t n, unsigned threads, Work work) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto run = [&] {
        for (size_t i; (i = next++) < n;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failure_lock);
                if (!failure) failure = std::current_exception();
                next = n;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<size_t>(threads, n); ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// Writes one channel's values, divided by the gain and rounded, into the
// recording's bytes (big-endian, as in its file); returns how many were clipped.
long long store_channel(const std::vector<double>& microvolts, int channel, double gain, RecordingState& rec) {
    long long clipped = 0;
    for (int row = 0; row < RECORDED_ROWS; ++row) {
        const double v = std::round(microvolts[static_cast<size_t>(row)] / gain);
        int16_t value = 0;
        if (!std::isfinite(v) || v > OUTPUT_MAX || v < OUTPUT_MIN) {
            ++clipped;
            value = std::isnan(v) ? 0 : v > 0 ? OUTPUT_MAX : OUTPUT_MIN;
        } else {
            value = static_cast<int16_t>(v);
        }
        const auto bits = static_cast<uint16_t>(value);
        uint8_t* bytes = rec.RAW_BYTES + 2 * (static_cast<long>(row) * CHANNELS + channel - 1);
        bytes[0] = static_cast<uint8_t>(bits >> 8);
        bytes[1] = static_cast<uint8_t>(bits & 0xFF);
    }
    return clipped;
}

}  // namespace

namespace {

// Bytes of the character at the start of `s` when it is shown as it is: a
// printable ASCII character or a well-formed UTF-8 one that is not a C1
// control; 0 for a byte to be shown as \xHH.
size_t shown_character(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead < 0x20 || lead == 0x7F ? 0 : 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // of the second byte: no overlong form, surrogate or code beyond U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string shown_label(std::string_view label) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t shown = 0; !label.empty(); ++shown) {
        if (shown == SHOWN_LABEL_LENGTH) return out + "...";
        const size_t length = shown_character(label);
        if (length > 0) {
            out += label.substr(0, length);
        } else {
            const auto b = static_cast<unsigned char>(label[0]);
            out += {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
        }
        label.remove_prefix(std::max<size_t>(length, 1));
    }
    return out;
}

double choose_gain(double peak_microvolts) {
    if (!(peak_microvolts > 0) || !std::isfinite(peak_microvolts)) return 1.0;
    // m * 10^e, computed so that 5e-5 is the double nearest 5e-5.
    auto value = [](double m, int e) { return e >= 0 ? m * std::pow(10.0, e) : m / std::pow(10.0, -e); };
    for (int e = static_cast<int>(std::floor(std::log10(peak_microvolts / OUTPUT_MAX))) - 1;; ++e)
        for (const double m : {1.0, 2.0, 5.0})
            if (peak_microvolts / value(m, e) <= OUTPUT_MAX) return value(m, e);
}

ImportReport import_recording(const fs::path& file, const ChannelMap& map, const ImportOptions& options,
                              RecordingState& rec) {
    const std::string name = file.string();
    if (!std::isfinite(options.start_seconds) || options.start_seconds < 0)
        throw IoError(name, "the start must be a time of 0 s or later");
    if (options.gain && !(*options.gain > 0 && std::isfinite(*options.gain)))
        throw IoError(name, "the gain must be a positive number of microvolts per unit");
    const long start_ms = std::lround(options.start_seconds * 1000.0);  // the recording's rows are whole ms
    check_standard_header(file);  // outside BioSig's lock: a refused file holds up no other import

    ImportReport report;
    std::map<int, std::vector<double>> at_1khz;  // µV at 1 kHz, by source signal number
    {
        MappedSignals mapped = read_mapped_signals(file, map, start_ms, options.through_biosig, report);
        std::vector<std::vector<double>> resampled(mapped.signals.size());
        for_each_index(mapped.signals.size(), options.threads, [&](size_t i) {
            const NativeSignal& s = mapped.signals[i];
            thread_local std::vector<double> gathered;
            std::span<const double> x = s.microvolts;
            if (s.column.records) {
                gather(s.column, gathered);
                x = gathered;
            }
            resampled[i] = at_output_rate(x, s.rate, start_ms, name + ", signal '" + s.label + "'");
        });
        for (size_t i = 0; i < resampled.size(); ++i) {
            for (const double v : resampled[i])
                if (std::isfinite(v)) report.peak_microvolts = std::max(report.peak_microvolts, std::abs(v));
            at_1khz[mapped.signals[i].number] = std::move(resampled[i]);
        }
    }
    report.gain_chosen = !options.gain;
    report.gain = options.gain ? *options.gain : choose_gain(report.peak_microvolts);
    std::fill_n(rec.RAW_BYTES, RECORDING_BYTES, uint8_t{0});
    for (const ImportedSignal& s : report.signals)
        report.clipped += store_channel(at_1khz[s.number], s.channel, report.gain, rec);
    recording::CONVERT_RECORDING(rec);
    return report;
}

}  // namespace atmap::formats
