// Import and export of EDF/BDF: the round trip of a synthetic recording,
// the beat annotations read back through EDFlib, BDF's 24 bits and a
// file's calibration, records that are not 1 s long, several rates in one
// file, annotation channels, the chosen gain and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <numbers>
#include <string>

#include "analysis/analyse.hpp"
#include "analysis/beat_record.hpp"
#include "common/error.hpp"
#include "formats/edf_fixture.hpp"
#include "formats/export.hpp"
#include "formats/import.hpp"
#include "output/at_file.hpp"
#include "platform/files.hpp"
#include "support/fixtures.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

using formats::ChannelMap;
using formats::import_recording;
using formats::ImportOptions;

// One entry for each channel from 1 to CHANNELS, set by aggregate initialisation in the member
// order of formats::ChannelSource.
ChannelMap identity_map() {
    ChannelMap map;
    for (int c = 1; c <= CHANNELS; ++c) map.push_back({c, c, "", c + 1});
    return map;
}

// A source beginning with '#' becomes a signal number from the digits after it, so "#2" gives
// number 2; any other source is kept as a label.
ChannelMap map_of(std::initializer_list<std::pair<int, std::string>> entries) {
    ChannelMap map;
    for (const auto& [channel, source] : entries) {
        formats::ChannelSource s;
        s.channel = channel;
        if (source[0] == '#') s.number = std::stoi(source.substr(1));
        else s.label = source;
        map.push_back(s);
    }
    return map;
}

// Only the gain and the start are set; every other import option keeps its default.
ImportOptions gain(double g, double start = 0.0) {
    ImportOptions o;
    o.gain = g;
    o.start_seconds = start;
    return o;
}

// Returns the IoError's message, or "no error" if the import succeeds, so a test can search the
// text for a cause; any other exception still propagates.
std::string error_of(const std::filesystem::path& file, const ChannelMap& map, const ImportOptions& options) {
    auto state = make_state();
    try {
        import_recording(file, map, options, state->recording);
    } catch (const IoError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ExportImport, RoundTripGivesTheRecordingBackBitForBit) {
    recording::SynthOptions options;
    options.seed = 11;
    options.noise = 30.0;  // plenty of odd values
    options.amplitude = 8.0;
    const auto& synth = test::synthetic(options);
    auto original = test::state_with(synth.bytes);
    const test::ScratchDir dir;
    // "R.BDF" checks that the extension is matched regardless of its case.
    for (const char* name : {"r.edf", "r.bdf", "R.BDF"}) {
        SCOPED_TRACE(name);
        formats::export_recording(original->recording, nullptr, dir / name, {});
        auto back = make_state();
        const auto report = import_recording(dir / name, identity_map(), gain(1.0), back->recording);
        EXPECT_EQ(report.clipped, 0);
        // The imported bytes must equal the synthetic source exactly, not just the decoded
        // samples.
        EXPECT_EQ(std::memcmp(back->recording.RAW_BYTES, synth.bytes.data(), RECORDING_BYTES), 0);
        EXPECT_EQ(back->recording.SAMPLES(40, 12345), original->recording.SAMPLES(40, 12345));
        // Entry 20 is channel 21; with lead L on channel L + 8, that is lead 13.
        EXPECT_EQ(report.signals[20].label, "lead13");
        EXPECT_EQ(report.signals[0].label, "ch1");
    }
}

TEST(ExportImport, AGainOtherThanOneComesBackThroughTheFileCalibration) {
    const auto& synth = test::synthetic({});
    auto original = test::state_with(synth.bytes);
    const test::ScratchDir dir;
    formats::ExportOptions options;
    options.gain = 0.5;
    formats::export_recording(original->recording, nullptr, dir / "half.edf", options);
    auto back = make_state();
    // Importing at the gain used for the export undoes the file's calibration exactly.
    import_recording(dir / "half.edf", identity_map(), gain(0.5), back->recording);
    EXPECT_EQ(std::memcmp(back->recording.RAW_BYTES, synth.bytes.data(), RECORDING_BYTES), 0);
    // At gain 1 each sample comes back halved by std::round: a source 3 is stored as 1.5 µV and
    // read back as 2.
    import_recording(dir / "half.edf", identity_map(), gain(1.0), back->recording);
    for (const int row : {400, 401, 20000})
        EXPECT_EQ(back->recording.SAMPLES(21, row),
                  std::round(original->recording.SAMPLES(21, row) * 0.5))
            << "half a unit per unit, halves away from zero";
}

// From the smallest gain exported up, the header's physical range gives back
// every 16-bit value, whatever the gain's digits; below it, the export is refused.
TEST(ExportImport, EveryGainFromTheSmallestExportedGivesEveryValueBack) {
    // 7919 is odd and so shares no factor with 65536; the first 65536 samples therefore take each
    // 16-bit value exactly once. The high byte is stored first.
    std::vector<uint8_t> bytes(RECORDING_BYTES);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto value = static_cast<uint16_t>(i / 2 * 7919 % 65536);  // every value, both ends included
        bytes[i] = static_cast<uint8_t>(value >> 8);
        bytes[i + 1] = static_cast<uint8_t>(value & 0xFF);
    }
    auto original = test::state_with(bytes);
    const test::ScratchDir dir;
    // The gains include the smallest allowed and several with many digits, each of which must
    // survive the round trip through the header's physical range.
    for (const double g : {formats::MIN_EXPORT_GAIN, 3.3333333e-5, 9.87654321e-5, 0.0123456789, 1.23456789, 305.0}) {
        SCOPED_TRACE(g);
        formats::ExportOptions options;
        options.gain = g;
        formats::export_recording(original->recording, nullptr, dir / "g.edf", options);
        auto back = make_state();
        import_recording(dir / "g.edf", identity_map(), gain(g), back->recording);
        EXPECT_EQ(std::memcmp(back->recording.RAW_BYTES, bytes.data(), RECORDING_BYTES), 0);
    }
    // nextafter toward 0 gives the largest double below the minimum gain; it and a far smaller
    // gain must both be refused with a message naming --gain.
    for (const double g : {std::nextafter(formats::MIN_EXPORT_GAIN, 0.0), 1e-12}) {
        formats::ExportOptions options;
        options.gain = g;
        try {
            formats::export_recording(original->recording, nullptr, dir / "tiny.edf", options);
            ADD_FAILURE() << g << " accepted";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find("--gain"), std::string::npos) << e.what();
        }
    }
    // A refused export leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "tiny.edf"));
}

// A table of `beats` beats at 150 ms intervals from 400 ms, every lead measured.
void fill_table(ActivationState& table, int beats) {
    // Beats are at 400, 550, 700 ms and so on. An entry is 0 where j * 7 + b is even and 90 to 129
    // otherwise: for beat 1, lead 1 gives 8, so 0, and lead 2 gives 15, so 90 + 3 = 93.
    table.BEAT_COUNT = beats;
    for (int b = 1; b <= beats; ++b) {
        table.BEAT_TIMES(b) = 400 + 150 * (b - 1);
        for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(b, j) = (j * 7 + b) % 2 == 0 ? 0 : 90 + (j + b) % 40;
    }
}

TEST(Export, AnnotationsHoldTheBeatTimesOfTheActivationTimeFile) {
    const test::ScratchDir dir;
    auto state = test::state_with(test::synthetic({}).bytes);
    // 3 and 199 beats, each exported once with beat annotations only and once with lead
    // activations as well.
    for (const int beats : {3, 199}) {
        for (const bool activations : {false, true}) {
            SCOPED_TRACE(std::to_string(beats) + (activations ? " beats, with activations" : " beats"));
            // Through the activation-time file, as the command does.
            auto written = make_state();
            fill_table(written->activation, beats);
            {
                // The table goes through the written and re-read activation-time file, so the
                // export sees only what survives that file.
                platform::TextFile file(dir / "xat.txt", "xat.txt");
                output::WRITE_AT_FILE(file, written->activation);
                file.close();
            }
            output::read_at_file(dir / "xat.txt", state->activation);
            formats::ExportOptions options;
            options.activations = activations;
            formats::export_recording(state->recording, &state->activation, dir / "x.bdf", options);

            const auto annotations = test::read_annotations(dir / "x.bdf");
            std::vector<std::pair<long long, std::string>> expected;
            for (int b = 1; b <= beats; ++b) {
                const long long t = written->activation.BEAT_TIMES(b);
                // 10000 converts milliseconds to EDFlib's read-back onset unit of 100 ns
                // (EDFLIB_TIME_DIMENSION counts 10,000,000 per second).
                expected.emplace_back((t - 1) * 10000, "beat");  // row t is at t - 1 ms
                for (int j = 1; activations && j <= LEADS; ++j) {
                    const int p = written->activation.AT_TABLE(b, j);
                    if (p != 0)
                        expected.emplace_back((t + p - 101) * 10000, "lead " + std::to_string(j));
                }
            }
            // Both lists are sorted, so the order in which annotations are stored in the file is
            // not checked.
            std::sort(expected.begin(), expected.end());
            auto sorted = annotations;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted.size(), expected.size());
            EXPECT_EQ(sorted, expected);
            // The importer (BioSig) reads the annotated file too.
            auto back = make_state();
            import_recording(dir / "x.bdf", identity_map(), gain(1.0), back->recording);
            // The annotations must not disturb the samples that BioSig reads back.
            EXPECT_EQ(std::memcmp(back->recording.RAW_BYTES, state->recording.RAW_BYTES, RECORDING_BYTES), 0);
        }
    }
}

// With the recovery instants: one "rt lead L" per lead with a recovery
// time, where the batch's recovery times put it (to the file's 100 us).
TEST(Export, RecoveryInstantsAnnotatedAsTheBatchMeasuresThem) {
    const test::ScratchDir dir;
    recording::SynthOptions o = test::clean_options();
    o.recovery = true;
    auto state = test::state_with(test::synthetic(o).bytes);
    analysis::analyse(state->recording, analysis::Settings{}, state->beats, state->activation);
    // The recovery times come from the same beat records the batch builds, so the expected
    // instants match the batch's measurements.
    const auto records = analysis::beat_records(state->recording, state->activation, {}, activation::TROUGH_HALF_WIDTH, true);
    formats::ExportOptions options;
    options.activations = options.recoveries = true;
    formats::export_recording(state->recording, &state->activation, dir / "r.edf", options);
    std::vector<std::pair<long long, std::string>> expected, found;
    for (size_t b = 0; b < records.size(); ++b)
        for (int j = 1; j <= LEADS; ++j)
            if (const auto& rt = records[b].rt[static_cast<size_t>(j - 1)])
                expected.emplace_back(std::llround((records[b].time_ms + *rt - 1.0) * 10.0) * 1000, "rt lead " + std::to_string(j));
    for (const auto& a : test::read_annotations(dir / "r.edf"))
        if (a.second.rfind("rt ", 0) == 0) found.push_back(a);
    // Many recovery times must have been measured, so the comparison cannot pass on two empty
    // lists.
    ASSERT_GT(expected.size(), 64u * 20);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST(Export, WritesLabelsDimensionsAndSamplesAViewerReads) {
    const auto& synth = test::synthetic({});
    auto state = test::state_with(synth.bytes);
    const test::ScratchDir dir;
    formats::export_recording(state->recording, nullptr, dir / "v.edf", {});
    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly((dir / "v.edf").c_str(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0);
    EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    ASSERT_EQ(hdr.edfsignals, 72);
    // 32 s of recording, in EDFlib's units of 100 ns.
    EXPECT_EQ(hdr.file_duration, 32 * EDFLIB_TIME_DIMENSION);
    // Channels 1..8 carry no lead; channel 9 is lead 1 (lead L is channel L + 8).
    EXPECT_EQ(std::string(hdr.signalparam[7].label).substr(0, 4), "ch8 ");
    // The trailing space in the padded 16-byte label tells "lead1" apart from "lead10" to
    // "lead19".
    EXPECT_EQ(std::string(hdr.signalparam[8].label).substr(0, 6), "lead1 ");
    EXPECT_EQ(std::string(hdr.signalparam[71].label).substr(0, 7), "lead64 ");
    EXPECT_EQ(std::string(hdr.signalparam[71].physdimension).substr(0, 2), "uV");
    std::vector<double> lead13(32000);
    // Signal index 20 is channel 21, lead 13; at the default gain its physical values equal the
    // synthetic samples in microvolts.
    ASSERT_EQ(edfread_physical_samples(hdr.handle, 20, 32000, lead13.data()), 32000);
    for (const int row : {1, 401, 31999})
        EXPECT_EQ(lead13[static_cast<size_t>(row - 1)], recording::sample_at(synth.bytes, 21, row));
    edfclose_file(hdr.handle);
}

TEST(Export, RefusesAnOutputThatIsNotEdfOrBdf) {
    auto state = make_state();
    const test::ScratchDir dir;
    // One output has an extension other than .edf or .bdf; the other is in a folder that does not
    // exist.
    EXPECT_THROW(formats::export_recording(state->recording, nullptr, dir / "x.gdf", {}), IoError);
    EXPECT_THROW(formats::export_recording(state->recording, nullptr, dir / "missing" / "x.edf", {}), IoError);
}

TEST(Export, ReplacesTheFileWholeAndNeverWritesThroughALink) {
    const auto& synth = test::synthetic({});
    auto state = test::state_with(synth.bytes);
    const test::ScratchDir dir;
    formats::export_recording(state->recording, nullptr, dir / "first.edf", {});
    const std::string written = test::read_file(dir / "first.edf");
    // The temporary stream writes and closes at the end of this statement, before the export
    // replaces the file.
    std::ofstream(dir / "out.edf") << "an older file, longer or shorter";
    formats::export_recording(state->recording, nullptr, dir / "out.edf", {});
    // The result matches a fresh export byte for byte, so no tail of the older, longer or shorter
    // content survives.
    EXPECT_EQ(test::read_file(dir / "out.edf"), written);

    std::ofstream(dir / "target.txt") << "kept";
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.edf");
    try {
        formats::export_recording(state->recording, nullptr, dir / "link.edf", {});
        ADD_FAILURE() << "written through the link";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    // The link's target keeps its content, and the link itself stays a link.
    EXPECT_EQ(test::read_file(dir / "target.txt"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.edf"));

    try {
        formats::export_recording(state->recording, nullptr, dir / "missing" / "x.edf", {});
        ADD_FAILURE() << "written into a missing folder";
    } catch (const IoError& e) {
        // The message carries the system's text for a missing path.
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Listing the folder shows that neither the refused nor the replaced exports leave a temporary
    // file.
    EXPECT_EQ(names, (std::vector<std::string>{"first.edf", "link.edf", "out.edf", "target.txt"}))
        << "no temporary file is left";
}

TEST(Import, Bdf24BitSamplesAreScaledByTheFileCalibration) {
    // 24-bit digital values over an asymmetric range in millivolts: the
    // physical value is pmin + (d - dmin) (pmax - pmin) / (dmax - dmin).
    test::EdfFile f;
    f.bdf = true;
    f.records = 33;
    // Digital values run from −8,000,000 to 8,000,000, inside the 24-bit range.
    auto digital = [](long k) { return static_cast<int>((k * 7919) % 16000001) - 8000000; };
    f.signals.push_back({"ECG", 1000, "mV", -8388608, 8388607, -10.0, 30.0, digital});  // 2^24 levels over 40 mV
    const test::ScratchDir dir;
    test::write_edf(dir / "b.bdf", f);

    auto state = make_state();
    const auto report = import_recording(dir / "b.bdf", map_of({{30, "ECG"}}), gain(0.5), state->recording);
    long long clipped = 0;
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        // Row 1 (k = 0, digital −8,000,000) gives −10 + 388608 × 40 / 16777215 ≈ −9.0735 mV,
        // −18147 at gain 0.5, in range; near the top, 8,000,000 gives about 29.07 mV, 58146, which
        // clips to 32767.
        const double millivolts = -10.0 + (digital(row - 1) + 8388608.0) * 40.0 / 16777215.0;
        double expected = std::round(millivolts * 1000.0 / 0.5);
        if (expected > 32767 || expected < -32768) {
            ++clipped;
            expected = expected > 0 ? 32767 : -32768;
        }
        ASSERT_EQ(state->recording.SAMPLES(30, row), expected) << "row " << row;
    }
    // Some rows must clip, and the report must count exactly those rows.
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(report.clipped, clipped);
    // Channel 29 is not in the map.
    EXPECT_EQ(state->recording.SAMPLES(29, 5000), 0) << "an unmapped channel stays zero";
}

TEST(Import, RecordsShorterThanASecondAndALaterStart) {
    test::EdfFile f;
    // 140 records of 0.25 s hold 35 s.
    f.record_duration = 25000;  // 0.25 s: 250 samples a record at 1 kHz
    f.records = 4 * 35;
    f.signals.push_back(test::microvolt_signal("a", 250, [](long k) { return static_cast<int>(k % 60000) - 30000; }));
    f.signals.push_back(test::microvolt_signal("b", 250, [](long k) { return static_cast<int>(-k % 1000); }));
    const test::ScratchDir dir;
    test::write_edf(dir / "q.edf", f);
    auto state = make_state();
    const auto report =
        import_recording(dir / "q.edf", map_of({{1, "#2"}, {9, "a"}}), gain(1.0, 1.3), state->recording);
    // 250 samples in a 0.25 s record give 1000 Hz.
    EXPECT_EQ(report.signals[0].rate, 1000.0);
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        const long k = 1300 + row - 1;
        ASSERT_EQ(state->recording.SAMPLES(9, row), k % 60000 - 30000) << row;
        // −k % 1000 keeps C++'s sign rule, so the expected values are zero or negative, matching
        // the written samples.
        ASSERT_EQ(state->recording.SAMPLES(1, row), -k % 1000) << row;
    }
    // The import needs 32 s after the start, and 3.01 + 32 = 35.01 s exceeds the 35 s the file
    // holds.
    EXPECT_NE(error_of(dir / "q.edf", map_of({{9, "a"}}), gain(1.0, 3.01)).find("35 s"), std::string::npos)
        << "32 s from 3.01 s are not in 35 s";
}

TEST(Import, SeveralRatesInOneFileAreResampledOntoTheSameMilliseconds) {
    // A 3 Hz sine of 3000 µV on signals at 1000, 500, 250 and 2048 Hz.
    auto sine = [](double rate) {
        return [rate](long k) {
            const double t = static_cast<double>(k) / rate;
            return static_cast<int>(std::lround(3000 * std::sin(2 * std::numbers::pi * 3 * t + 0.4)));
        };
    };
    test::EdfFile f;
    f.records = 36;
    for (const int rate : {1000, 500, 250, 2048})
        f.signals.push_back(test::microvolt_signal("s" + std::to_string(rate), rate, sine(rate)));
    const test::ScratchDir dir;
    test::write_edf(dir / "m.edf", f);
    auto state = make_state();
    const ChannelMap map = map_of({{9, "s1000"}, {10, "s500"}, {11, "s250"}, {12, "s2048"}});
    const auto report = import_recording(dir / "m.edf", map, gain(1.0, 2.0), state->recording);
    // Report entry 3 is channel 12, the 2048 Hz signal.
    EXPECT_EQ(report.signals[3].rate, 2048.0);
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        const double exact = 3000 * std::sin(2 * std::numbers::pi * 3 * (2.0 + (row - 1) / 1000.0) + 0.4);
        // The 1000 Hz signal needs no resampling, so each row equals its rounded source sample
        // exactly.
        ASSERT_EQ(state->recording.SAMPLES(9, row), std::lround(exact)) << row;
        // The source values are rounded to integers: the resampled ones stay within that and the filter's error.
        for (const int ch : {10, 11, 12})
            ASSERT_NEAR(state->recording.SAMPLES(ch, row), exact, 1.6) << ch << " " << row;
    }
}

TEST(Import, EdfAndBdfRecordsReadDirectlyGiveWhatBioSigsReadGives) {
    // Calibrations with offsets and odd steps, several rates (BioSig repeats
    // a slower signal's samples in its block), records shorter than a
    // second, annotations between the signals, 16 and 24 bits, a later
    // start; the gain chosen from the data, so its peak must agree too.
    auto wave = [](int range, int seed) {
        return [range, seed](long k) {
            return static_cast<int>((k * 7919 + seed * 104729) % (2 * range + 1)) - range;
        };
    };
    struct Case {
        const char* name;
        bool bdf;
        int record_duration, records;
        double start;
    };
    // plain.edf holds 34 s from 0 s; short.edf holds 150 × 0.25 = 37.5 s, enough for 32 s from 3.3
    // s; wide.bdf holds 35 s from 1 s.
    for (const Case c : {Case{"plain.edf", false, 100000, 34, 0.0}, Case{"short.edf", false, 25000, 150, 3.3},
                         Case{"wide.bdf", true, 100000, 35, 1.0}}) {
        SCOPED_TRACE(c.name);
        test::EdfFile f;
        f.bdf = c.bdf;
        f.record_duration = c.record_duration;
        f.records = c.records;
        // Records of 1 s or more give 1; 0.25 s records give 4, so "a" has 2048 / 4 = 512 samples
        // a record.
        const int per_second = c.record_duration / 100000 > 0 ? 1 : 100000 / c.record_duration;
        const int top = c.bdf ? 8388607 : 32767;
        f.signals.push_back({"a", 2048 / per_second, "uV", -top - 1, top, -3276.8, 3276.7, wave(top / 3, 1)});
        f.signals.push_back({"b", 500 / per_second, "mV", -2000, 2000, -2.5, 7.25, wave(2000, 2)});
        f.signals.push_back({"c", 1000 / per_second, "uV", -top - 1, top, -top - 1.0, top + 0.0, wave(9000, 3)});
        // One "beat" annotation each second (10000 units of 100 µs).
        for (int i = 0; i < 20; ++i) f.annotations.emplace_back(i * 10000LL, "beat");
        const test::ScratchDir dir;
        test::write_edf(dir / c.name, f);
        // Channel 12 reads "a" again, so one source signal feeding two channels is compared as
        // well.
        const ChannelMap map = map_of({{9, "a"}, {10, "b"}, {11, "c"}, {12, "a"}});
        ImportOptions direct;
        direct.start_seconds = c.start;
        direct.threads = 3;
        // The only difference between the two imports is through_biosig.
        ImportOptions general = direct;
        general.through_biosig = true;
        auto one = make_state(), other = make_state();
        const auto a = import_recording(dir / c.name, map, direct, one->recording);
        const auto b = import_recording(dir / c.name, map, general, other->recording);
        EXPECT_TRUE(a.read_directly);
        EXPECT_FALSE(b.read_directly);
        // No gain is set, so both readers choose one from the data; equal peaks must give equal
        // gains and equal clipping.
        EXPECT_EQ(a.peak_microvolts, b.peak_microvolts);
        EXPECT_EQ(a.gain, b.gain);
        EXPECT_EQ(a.clipped, b.clipped);
        EXPECT_EQ(std::memcmp(one->recording.RAW_BYTES, other->recording.RAW_BYTES, RECORDING_BYTES), 0);
        EXPECT_NE(one->recording.SAMPLES(10, 100), 0) << "the signals were read";
    }
}

TEST(Import, AnnotationChannelsAreNeitherSignalsNorNumbered) {
    test::EdfFile f;
    f.records = 33;
    f.signals.push_back(test::microvolt_signal("V1", 1000, [](long k) { return static_cast<int>(k % 100); }));
    f.signals.push_back(test::microvolt_signal("V2", 1000, [](long k) { return static_cast<int>(k % 77); }));
    for (int i = 0; i < 50; ++i) f.annotations.emplace_back(i * 5000LL, "event");
    const test::ScratchDir dir;
    test::write_edf(dir / "a.edf", f);
    auto state = make_state();
    // "#2" counts only data signals, so it is V2 even though the file also holds an annotation
    // signal.
    const auto report = import_recording(dir / "a.edf", map_of({{9, "#2"}, {10, "V1"}}), gain(1.0), state->recording);
    // Row 100 is sample 99: V2 gives 99 % 77 = 22, V1 gives 99.
    EXPECT_EQ(state->recording.SAMPLES(9, 100), 99 % 77);
    EXPECT_EQ(state->recording.SAMPLES(10, 100), 99);
    EXPECT_EQ(report.signals[0].label, "V2");
    EXPECT_NE(error_of(dir / "a.edf", map_of({{9, "#3"}}), gain(1.0)).find("no signal #3 (the file has 2)"),
              std::string::npos);
    // The annotation signal's label matches no signal; the error lists the data signals only.
    EXPECT_NE(error_of(dir / "a.edf", map_of({{9, "EDF Annotations"}}), gain(1.0)).find("#1 'V1', #2 'V2'"),
              std::string::npos);
}

TEST(Import, ChoosesAGainFromTheDataAndReportsIt) {
    struct Case {
        double peak;
        double gain;
    };
    // Each expected gain keeps peak / gain within 32767: 65534 / 2 = 32767 fits but 65535 / 2 =
    // 32767.5 does not, so 5 is expected; 1780 / 0.05 = 35600 would not fit, so 0.1.
    for (const Case c : {Case{0.0, 1.0}, Case{32767.0, 1.0}, Case{32768.0, 2.0}, Case{1780.0, 0.1}, Case{65534.0, 2.0},
                         Case{65535.0, 5.0}, Case{1.0, 0.00005}, Case{3.0e6, 100.0}})
        EXPECT_DOUBLE_EQ(formats::choose_gain(c.peak), c.gain) << c.peak;

    test::EdfFile f;
    f.records = 32;
    // With this range each digital step is exactly 0.001 mV, so the −20000 at k = 5 is −20 mV, a
    // 20000 µV peak, which gain 1 holds.
    f.signals.push_back({"x", 1000, "mV", -32768, 32767, -32.768, 32.767, [](long k) { return k == 5 ? -20000 : 3; }});
    const test::ScratchDir dir;
    test::write_edf(dir / "g.edf", f);
    auto state = make_state();
    // Default options carry no gain, so the importer chooses one.
    const auto report = import_recording(dir / "g.edf", map_of({{9, "x"}}), {}, state->recording);
    EXPECT_TRUE(report.gain_chosen);
    EXPECT_NEAR(report.peak_microvolts, 20000.0, 1e-6);
    EXPECT_EQ(report.gain, 1.0);
    // Row 6 is sample k = 5.
    EXPECT_EQ(state->recording.SAMPLES(9, 6), -20000);
    EXPECT_EQ(state->recording.SAMPLES(9, 1), 3);
}

TEST(Import, ErrorsNameTheFileAndTheCause) {
    const test::ScratchDir dir;
    test::EdfFile f;
    f.records = 20;
    f.signals.push_back(test::microvolt_signal("ok", 1000, [](long) { return 0; }));
    // "bp" has a dimension that is not a voltage and "raw" has one that is unknown; the two "ok"
    // signals make that label ambiguous.
    f.signals.push_back({"bp", 1000, "mmHg", -32768, 32767, -100, 100, [](long) { return 0; }});
    f.signals.push_back({"raw", 1000, "degC", -32768, 32767, -32768, 32767, [](long) { return 0; }});
    f.signals.push_back(test::microvolt_signal("ok", 1000, [](long) { return 0; }));
    test::write_edf(dir / "e.edf", f);
    // 5000 bytes of 'x' are not a recording.
    std::ofstream(dir / "junk.edf", std::ios::binary) << std::string(5000, 'x');
    struct Case {
        const char* name;
        std::filesystem::path file;
        ChannelMap map;
        ImportOptions options;
        const char* expected;
    };
    const Case cases[] = {
        {"missing file", dir / "none.edf", map_of({{9, "#1"}}), gain(1), "No such file"},
        {"not a recording", dir / "junk.edf", map_of({{9, "#1"}}), gain(1), "junk.edf"},
        {"shorter than 32 s", dir / "e.edf", map_of({{9, "#1"}}), gain(1), "holds 20 s; 32 s from 0 s need 32 s"},
        {"unknown label", dir / "e.edf", map_of({{9, "Fp1"}}), gain(1), "no signal labelled 'Fp1'"},
        {"ambiguous label", dir / "e.edf", map_of({{9, "ok"}}), gain(1), "names signals #1 and #4"},
        {"not a voltage", dir / "e.edf", map_of({{9, "bp"}}), gain(1), "'mmHg', not a voltage"},
        {"a dimension BioSig does not know", dir / "e.edf", map_of({{9, "raw"}}), gain(1), "missing or unknown"},
        {"negative start", dir / "e.edf", map_of({{9, "#1"}}), gain(1, -1), "start"},
        {"zero gain", dir / "e.edf", map_of({{9, "#1"}}), gain(0), "gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = error_of(c.file, c.map, c.options);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // Each message also names the file.
        EXPECT_NE(message.find(c.file.filename().string()), std::string::npos) << message;
    }
}

// A 2-signal file (and EDFlib's annotation signal) of 33 records, its header spoilt field by field.
TEST(Import, RefusesAHeaderThatDoesNotHoldTogetherBeforeBioSigReadsIt) {
    const test::ScratchDir dir;
    test::EdfFile f;
    f.records = 33;
    f.signals.push_back(test::microvolt_signal("a", 1000, [](long k) { return static_cast<int>(k % 200); }));
    f.signals.push_back(test::microvolt_signal("b", 1000, [](long) { return 0; }));
    test::write_edf(dir / "good.edf", f);
    f.bdf = true;
    test::write_edf(dir / "good.bdf", f);
    // The written header has three signals, since EDFlib adds its annotation signal, so per-signal
    // field offsets are computed for 3.
    constexpr int NS = 3;
    using test::signal_field;
    struct Patch {
        long offset;
        const char* text;
    };
    struct Case {
        const char* name;
        bool bdf;
        std::vector<Patch> patches;
        const char* expected;
        long truncate = 0;  // bytes kept, when not 0
    };
    const Case cases[] = {
        {"signals beyond the file", false, {{test::EDF_SIGNALS, "9999"}},
         "the number of signals is 9999, but the file holds"},
        {"no signals", false, {{test::EDF_SIGNALS, "0   "}}, "the number of signals is 0"},
        {"signals not a number", true, {{test::EDF_SIGNALS, "3x  "}}, "the number of signals '3x' is not a number"},
        {"header bytes 0", false, {{test::EDF_HEADER_BYTES, "0       "}}, "the header bytes are 0, but 3 signals need 1024"},
        {"records beyond the file", false, {{test::EDF_RECORDS, "99999999"}},
         "the number of data records is 99,999,999 of 4,"},
        {"BDF records beyond the file", true, {{test::EDF_RECORDS, "34      "}},
         "the number of data records is 34 of 6,"},
        {"no records", false, {{test::EDF_RECORDS, "0       "}}, "the number of data records is 0"},
        {"duration 0", false, {{test::EDF_DURATION, "0       "}}, "the duration of a data record '0'"},
        {"duration not finite", false, {{test::EDF_DURATION, "inf     "}}, "the duration of a data record 'inf'"},
        {"a rate beyond reason", false, {{test::EDF_DURATION, "1e-9    "}}, "common rate above 1,000,000 Hz"},
        {"no samples per record", false, {{signal_field(test::EDF_SAMPLES, NS, 1), "0       "}},
         "signal #2 'b': the samples per record '0'"},
        {"rates with no common multiple", false,
         {{signal_field(test::EDF_SAMPLES, NS, 0), "9973    "}, {signal_field(test::EDF_SAMPLES, NS, 1), "9967    "}},
         "no common multiple up to 10,000,000"},
        {"shorter than a header", false, {}, "the file holds 100 bytes, less than the 256 of an EDF header", 100},
        {"digital range of no width", false,
         {{signal_field(test::EDF_LABEL, NS, 0), "a\x1B[2J"}, {signal_field(test::EDF_DIGITAL_MAX, NS, 0), "-32768  "}},
         "signal #1 'a\\x1B[2J': its digital minimum and digital maximum are both -32768"},
        {"physical range of no width", true, {{signal_field(test::EDF_PHYSICAL_MAX, NS, 0), "-32768  "}},
         "signal #1 'a': its physical minimum and physical maximum are both -32768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string("spoilt") + (c.bdf ? ".bdf" : ".edf"));
        std::filesystem::copy_file(dir / (c.bdf ? "good.bdf" : "good.edf"), file,
                                   std::filesystem::copy_options::overwrite_existing);
        // Patches overwrite fixed-width fields in place; the truncation, if any, follows them.
        for (const Patch& p : c.patches) test::patch(file, p.offset, p.text);
        if (c.truncate) std::filesystem::resize_file(file, static_cast<uintmax_t>(c.truncate));
        const std::string message = error_of(file, map_of({{9, "#1"}}), gain(1));
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // The message names the full path, not just the file name.
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_EQ(message.find('\x1B'), std::string::npos) << "a label's control bytes are escaped";
    }
}

TEST(Import, AHeaderThatDoesNotKnowOrUnderstatesItsRecordsReadsAsBefore) {
    const test::ScratchDir dir;
    test::EdfFile f;
    f.records = 34;
    f.signals.push_back(test::microvolt_signal("a", 1000, [](long k) { return static_cast<int>(k % 3000) - 1500; }));
    test::write_edf(dir / "r.edf", f);
    auto expected = make_state();
    import_recording(dir / "r.edf", map_of({{9, "a"}}), gain(1, 0.5), expected->recording);
    // "-1" marks the number of records as unknown and "33" understates the 34 written; 32 s from
    // 0.5 s still fit in 33 records.
    for (const char* records : {"-1      ", "33      "}) {
        SCOPED_TRACE(records);
        std::filesystem::copy_file(dir / "r.edf", dir / "s.edf", std::filesystem::copy_options::overwrite_existing);
        test::patch(dir / "s.edf", test::EDF_RECORDS, records);
        auto state = make_state();
        import_recording(dir / "s.edf", map_of({{9, "a"}}), gain(1, 0.5), state->recording);
        EXPECT_EQ(std::memcmp(state->recording.RAW_BYTES, expected->recording.RAW_BYTES, RECORDING_BYTES), 0);
    }
}

TEST(Import, LabelsAreShownEscapedAndShortened) {
    struct Case {
        std::string label, shown;
    };
    // Control bytes, C1 characters such as U+009B and invalid UTF-8 bytes are shown as \xHH while
    // valid UTF-8 is kept; beyond 32 characters the label is cut to 32 and "..." is added.
    const Case cases[] = {
        {"V1", "V1"},
        {"a\x1B]0;x\x07" "b", "a\\x1B]0;x\\x07b"},
        {std::string("n\0l\x7F", 4), "n\\x00l\\x7F"},
        {"\xC2\xB5V \xE2\x80\x94 \xF0\x9F\x98\x80", "\xC2\xB5V \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\xC2\x9B" "31m", "\\xC2\\x9B" "31m"},  // U+009B, a terminal's CSI
        {"\xFF\xC3(\xE2\x82", "\\xFF\\xC3(\\xE2\\x82"},
        {std::string(32, 'x'), std::string(32, 'x')},
        {std::string(33, 'x'), std::string(32, 'x') + "..."},
        {std::string(1'000'000, 'x'), std::string(32, 'x') + "..."},
        {[] { std::string s; for (int i = 0; i < 40; ++i) s += "\xC3\xA9"; return s; }(),
         [] { std::string s; for (int i = 0; i < 32; ++i) s += "\xC3\xA9"; return s + "..."; }()},
    };
    for (const Case& c : cases) EXPECT_EQ(formats::shown_label(c.label), c.shown) << c.shown;

    test::EdfFile f;
    f.records = 33;
    f.signals.push_back(test::microvolt_signal("a", 1000, [](long) { return 1; }));
    const test::ScratchDir dir;
    test::write_edf(dir / "l.edf", f);
    // This file has one data signal plus EDFlib's annotation signal, hence 2 signals in the
    // offset.
    test::patch(dir / "l.edf", test::signal_field(test::EDF_LABEL, 2, 0), "\x1B[2Jx");
    auto state = make_state();
    const auto report = import_recording(dir / "l.edf", map_of({{9, "#1"}}), gain(1), state->recording);
    EXPECT_EQ(report.signals[0].label, "\\x1B[2Jx");
    // A map label of just ESC does not match the longer patched label, and the error lists the
    // file's signals with their labels escaped.
    const std::string message = error_of(dir / "l.edf", map_of({{9, "\x1B"}}), gain(1));
    EXPECT_NE(message.find("no signal labelled '\\x1B'; the file's signals: #1 '\\x1B[2Jx'"), std::string::npos)
        << message;
}

}  // namespace
}  // namespace atmap
