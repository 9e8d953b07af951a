// Small EDF+/BDF+ files for the import tests, written by EDFlib itself:
// a few signals with their own rates, ranges and dimensions, records of any
// duration, and annotations.
#pragma once

#include <edflib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace atmap::test {

struct EdfSignal {
    std::string label;
    int samples_per_record = 1000;
    std::string dimension = "uV";
    int digital_min = -32768, digital_max = 32767;
    double physical_min = -32768, physical_max = 32767;
    std::function<int(long)> digital;  // the digital value of sample k (from 0)
};

// A signal whose digital values are microvolts.
inline EdfSignal microvolt_signal(std::string label, int samples_per_record, std::function<int(long)> digital) {
    EdfSignal s;
    s.label = std::move(label);
    s.samples_per_record = samples_per_record;
    s.digital = std::move(digital);
    return s;
}

struct EdfFile {
    bool bdf = false;
    int record_duration = 100000;  // units of 10 µs: 1 s
    int records = 40;
    std::vector<EdfSignal> signals;
    std::vector<std::pair<long long, std::string>> annotations;  // onset in 100 µs, text
};

inline void write_edf(const std::filesystem::path& path, const EdfFile& f) {
    const int n = static_cast<int>(f.signals.size());
    const int h = edfopen_file_writeonly(path.c_str(), f.bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, n);
    ASSERT_GE(h, 0);
    ASSERT_EQ(edf_set_datarecord_duration(h, f.record_duration), 0);
    for (int s = 0; s < n; ++s) {
        const EdfSignal& sig = f.signals[static_cast<size_t>(s)];
        ASSERT_EQ(edf_set_samplefrequency(h, s, sig.samples_per_record), 0);
        ASSERT_EQ(edf_set_digital_minimum(h, s, sig.digital_min), 0);
        ASSERT_EQ(edf_set_digital_maximum(h, s, sig.digital_max), 0);
        ASSERT_EQ(edf_set_physical_minimum(h, s, sig.physical_min), 0);
        ASSERT_EQ(edf_set_physical_maximum(h, s, sig.physical_max), 0);
        ASSERT_EQ(edf_set_physical_dimension(h, s, sig.dimension.c_str()), 0);
        ASSERT_EQ(edf_set_label(h, s, sig.label.c_str()), 0);
    }
    for (int r = 0; r < f.records; ++r)
        for (const EdfSignal& sig : f.signals) {
            std::vector<int> buf(static_cast<size_t>(sig.samples_per_record));
            for (int i = 0; i < sig.samples_per_record; ++i)
                buf[static_cast<size_t>(i)] = sig.digital(static_cast<long>(r) * sig.samples_per_record + i);
            ASSERT_EQ(edfwrite_digital_samples(h, buf.data()), 0);
        }
    for (const auto& [onset, text] : f.annotations) ASSERT_EQ(edfwrite_annotation_utf8(h, onset, -1, text.c_str()), 0);
    ASSERT_EQ(edfclose_file(h), 0);
}

// Where a field of the header is: in the fixed header (EDF_*), or of one
// signal: its field's offset per signal times the number of signals, then
// the field's width per signal before it.
constexpr long EDF_HEADER_BYTES = 184, EDF_RECORDS = 236, EDF_DURATION = 244, EDF_SIGNALS = 252;
struct SignalField {
    long at, width;
};
constexpr SignalField EDF_LABEL{0, 16}, EDF_PHYSICAL_MIN{104, 8}, EDF_PHYSICAL_MAX{112, 8}, EDF_DIGITAL_MIN{120, 8},
    EDF_DIGITAL_MAX{128, 8}, EDF_SAMPLES{216, 8};
inline long signal_field(SignalField f, int signals, int signal) { return 256 + f.at * signals + f.width * signal; }

// Writes `text` over the file's bytes at `offset` (a field spoilt on purpose).
inline void patch(const std::filesystem::path& path, long offset, std::string_view text) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(f.good()) << path;
}

// The annotations of a file as EDFlib reads them back.
inline std::vector<std::pair<long long, std::string>> read_annotations(const std::filesystem::path& path) {
    edf_hdr_struct hdr{};
    std::vector<std::pair<long long, std::string>> out;
    if (edfopen_file_readonly(path.c_str(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
        ADD_FAILURE() << "EDFlib cannot read " << path << ": " << hdr.filetype;
        return out;
    }
    for (long long i = 0; i < hdr.annotations_in_file; ++i) {
        edf_annotation_struct a{};
        edf_get_annotation(hdr.handle, static_cast<int>(i), &a);
        out.emplace_back(a.onset, a.annotation);
    }
    edfclose_file(hdr.handle);
    return out;
}

}  // namespace atmap::test
