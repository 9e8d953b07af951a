// The Python module atmap: the analysis, the imports, the quality table and
// the maps of the program on numpy arrays. Options are written as they
// would be typed and go through the command line's own checks, so both
// refuse the same values with the same words. The analysis runs without
// the interpreter's lock: threads analyse recordings in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analyse.hpp"
#include "analysis/quality_table.hpp"
#include "app/option_checks.hpp"
#include "common/error.hpp"
#include "common/version.hpp"
#include "formats/import.hpp"
#include "maps/layout.hpp"
#include "maps/score.hpp"
#include "maps/write_maps.hpp"
#include "platform/files.hpp"
#include "platform/whole_files.hpp"
#include "recording/load.hpp"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace atmap::python {
namespace {

// Each sample is a two-byte int16 spread over CHANNELS columns, so 4,608,000 bytes / 2 / 72 gives
// the 32,000 rows that load_samples demands and samples_of exports.
constexpr int ROWS = RECORDING_BYTES / 2 / CHANNELS;  // 32,000 frames of a recording

using Samples = py::array_t<int16_t, py::array::c_style>;
using Values = py::array_t<double, py::array::c_style>;

// A refused option: the command line's message, as a ValueError.
void check(bool accepted, const std::string& error) {
    // The parse functions write their refusal into `error`, so the ValueError carries the same
    // words the command line prints; when accepted, `error` is ignored.
    if (!accepted) throw py::value_error(error);
}

// An argument as it would be typed on the command line.
std::string typed(const py::handle& value) { return py::str(value); }

// Only the first ROWS rows of rec.samples are exported, as one flat copy into a new C-ordered
// array that owns its memory, so the RecordingState can be freed as soon as this returns.
Samples samples_of(const RecordingState& rec) {
    Samples out({ROWS, CHANNELS});
    std::copy_n(&rec.samples[0][0], ROWS * CHANNELS, out.mutable_data());
    return out;
}

// The recording's first 32 s as stored, the rows after them zero; RAW_BYTES
// stays as it is, since nothing in the analysis reads it.
void load_samples(const py::array& samples, RecordingState& rec) {
    // The dtype is checked first so that a float or int32 array is refused by name rather than
    // silently cast by ensure.
    if (!py::isinstance<py::array_t<int16_t>>(samples))
        throw py::type_error("samples must be an int16 array, not " + typed(samples.dtype()));
    // ensure with c_style may give a C-ordered copy, so a transposed or sliced int16 array is
    // still accepted as long as its shape fits.
    const auto a = Samples::ensure(samples);
    // The shape must match exactly: a shorter recording is refused, not padded.
    if (a.ndim() != 2 || a.shape(0) != ROWS || a.shape(1) != CHANNELS)
        throw py::value_error("samples must be an array of shape (32000, 72)");
    std::copy_n(a.data(), ROWS * CHANNELS, &rec.samples[0][0]);
    // Rows ROWS..SAMPLE_ROWS must be zeroed here, because analyse allocates the state without
    // initialising it and those rows would otherwise hold whatever the heap held.
    std::fill_n(&rec.samples[ROWS][0], (SAMPLE_ROWS - ROWS) * CHANNELS, int16_t{0});
}

// Reads exactly RECORDING_BYTES of raw bytes, converts them into the sample matrix and exports its
// first 32,000 rows; the state lives on the heap because it is several megabytes.
Samples read_recording(const fs::path& path) {
    const auto rec = std::make_unique<RecordingState>();
    platform::read_exact(path, path.string(), rec->RAW_BYTES, RECORDING_BYTES);
    recording::CONVERT_RECORDING(*rec);
    return samples_of(*rec);
}

// start and gain go through the command line's parsers as typed text, so start=0.0 is checked as
// "0.0"; gain is parsed only when given, otherwise options.gain keeps its default.
Samples import_recording(const fs::path& path, const fs::path& channels, const py::object& start,
                         const py::object& gain) {
    std::string error;
    formats::ImportOptions options;
    check(app::parse_start(typed(start), options.start_seconds, error), error);
    if (!gain.is_none()) check(app::parse_gain(typed(gain), options.gain, error), error);
    const formats::ChannelMap map = formats::read_channel_map(channels);
    const auto rec = std::make_unique<RecordingState>();
    {
        // Only the import runs without the lock; the channel map was read before, and samples_of
        // must build a numpy array, which needs the lock again, so it comes after this scope.
        py::gil_scoped_release unlocked;
        formats::import_recording(path, map, options, *rec);
    }
    return samples_of(*rec);
}

// Column types of the quality table: these two hold text, every other
// column a number (empty: none, NaN here), `beat` a whole one.
bool text_column(const std::string& name) { return name == "recording" || name == "flags"; }

// An empty cell stays NaN; text from which from_chars cannot start a number leaves v untouched, so
// also NaN; "12.5" gives 12.5.
double cell_number(const std::string& cell) {
    double v = std::nan("");
    if (!cell.empty()) std::from_chars(cell.data(), cell.data() + cell.size(), v);
    return v;
}

// The columns of the quality table for these beats, named and valued as
// the table writes them: what pandas.DataFrame takes.
py::dict table_columns(const std::vector<analysis::BeatRecord>& beats) {
    // Columns are inserted in quality_columns order and Python dicts keep insertion order, so a
    // DataFrame built from this dict has the table's column order.
    py::dict out;
    const auto n = static_cast<py::ssize_t>(beats.size());
    for (const analysis::QualityColumn& column : analysis::quality_columns()) {
        if (text_column(column.name)) {
            py::list cells;
            for (const auto& b : beats) cells.append(column.text(b));
            out[column.name.c_str()] = cells;
        } else if (column.name == "beat") {
            py::array_t<int64_t> cells(n);
            for (py::ssize_t i = 0; i < n; ++i) cells.mutable_at(i) = beats[static_cast<size_t>(i)].beat;
            out["beat"] = cells;
        } else {
            Values cells(n);
            // Number columns are parsed back from the same text the table writes, so the values
            // carry the table's own rounding.
            for (py::ssize_t i = 0; i < n; ++i)
                cells.mutable_at(i) = cell_number(column.text(beats[static_cast<size_t>(i)]));
            out[column.name.c_str()] = cells;
        }
    }
    return out;
}

// One analysed recording.
struct Result {
    analysis::Analysis analysis;
    std::string name;

    const std::vector<analysis::BeatRecord>& beats() const { return analysis.beats; }

    // Builds a float64 array of one value per beat, in beat order; an empty result gives a
    // zero-length array.
    template <typename F>
    Values per_beat(F value) const {
        Values out(static_cast<py::ssize_t>(beats().size()));
        for (size_t i = 0; i < beats().size(); ++i) out.mutable_at(static_cast<py::ssize_t>(i)) = value(beats()[i]);
        return out;
    }

    // beats x 64 of a per-lead measure, NaN where none.
    template <typename F>
    py::array per_lead(F value) const {
        // The element type follows the lambda's return type: or_nan gives double, the flags lambda
        // uint8; decltype does not evaluate beats()[0], so no beat is touched when there are none.
        py::array_t<decltype(value(beats()[0], 0))> out({static_cast<py::ssize_t>(beats().size()),
                                                          static_cast<py::ssize_t>(LEADS)});
        // Unchecked access skips bounds checks; the loops stay within beats().size() x LEADS, the
        // shape just allocated.
        auto cells = out.template mutable_unchecked<2>();
        for (size_t i = 0; i < beats().size(); ++i)
            for (int j = 0; j < LEADS; ++j) cells(static_cast<py::ssize_t>(i), j) = value(beats()[i], j);
        return out;
    }
};

// An empty optional becomes NaN, so "no activation time" reaches numpy as NaN rather than zero.
template <typename T>
double or_nan(const std::optional<T>& v) {
    return v ? static_cast<double>(*v) : std::nan("");
}

Result analyse(const py::array& samples, const py::object& leads, const py::object& corr, const py::object& ratio,
               const py::object& template_ms, const std::string& name) {
    std::string error;
    analysis::Settings settings;
    std::string lead_text = typed(leads);
    // A sequence is joined into the text the command line would take, e.g. (13, 23, 37) becomes
    // "13,23,37", so both go through parse_leads alike.
    if (!py::isinstance<py::str>(leads)) {  // a sequence of numbers, typed with commas
        lead_text.clear();
        for (const py::handle lead : leads) lead_text += (lead_text.empty() ? "" : ",") + typed(lead);
    }
    check(app::parse_leads(lead_text, settings.conditions, error), error);
    check(app::parse_coefficient("--corr", typed(corr), settings.conditions.CORR_MIN, error), error);
    check(app::parse_coefficient("--ratio", typed(ratio), settings.conditions.R_RATIO, error), error);
    std::optional<int32_t> click;
    check(app::parse_template(typed(template_ms), click, error), error);
    // Only a template time that parse_template actually produces is set; otherwise
    // settings.template_clicks keeps its default.
    if (click) settings.template_clicks = {*click};

    // Left unzeroed: the samples are copied over it and load_samples zeroes
    // the rows past them; zeroing all 9 MB took more of a call than the analysis.
    const auto rec = std::make_unique_for_overwrite<RecordingState>();
    // Loading reads the numpy array, so it must happen while the lock is still held.
    load_samples(samples, *rec);
    Result result;
    result.name = name;
    {
        // rec, settings and result belong to this call alone, so with the lock released several
        // Python threads can each run an analysis at once.
        py::gil_scoped_release unlocked;
        result.analysis = analysis::analyse(*rec, settings);
    }
    // The name is stamped on every beat after the analysis, so the table's recording column
    // carries it; with the default "" that column is empty.
    for (analysis::BeatRecord& b : result.analysis.beats) b.recording = name;
    return result;
}

// Reads the whole file and parses it with the table's own parser, then gives the same columns and
// types as Result.table.
py::dict read_table(const fs::path& path) {
    return table_columns(analysis::parse_quality_table(platform::read_whole_file(path), path.string()).beats);
}

// Without a layout file the built-in default electrode layout is used.
maps::Layout layout_of(const std::optional<fs::path>& path) {
    return path ? maps::parse_layout(platform::read_whole_file(*path), path->string()) : maps::default_layout();
}

maps::MapOptions map_options(const py::object& isochrone, const std::string& format) {
    maps::MapOptions o;
    const std::string step = typed(isochrone);
    // The isochrone step is parsed from its typed text, so 5.0 is checked as "5.0"; the messages
    // here are written out because the map parsers give no text of their own.
    check(maps::parse_isochrone(step, o.isochrone), "--isochrone wants a step in ms from 0.5 to 100, not '" + step + "'");
    check(maps::parse_format(format, o.format), "--format wants png, svg or pdf, not '" + format + "'");
    return o;
}

void draw_map(const Values& values, const fs::path& path, const std::optional<fs::path>& layout,
              const std::string& title, const py::object& isochrone, const std::optional<std::string>& format) {
    if (values.ndim() != 1 || values.shape(0) != LEADS) throw py::value_error("values must be 64, one per lead");
    // An explicit format wins; otherwise the extension without its dot is used, "a.svg" giving
    // "svg", and a path with no extension gives "png".
    std::string ext = path.extension().string();
    const maps::MapOptions o = map_options(isochrone, format ? *format : ext.empty() ? "png" : ext.substr(1));
    maps::MapData map;
    map.title = title;
    for (int j = 0; j < LEADS; ++j)
        if (const double v = values.at(j); std::isfinite(v)) map.value[static_cast<size_t>(j)] = v;
    const maps::Layout electrodes = layout_of(layout);
    // The lock stays released to the end of the function; the colour scale is computed from this
    // one map alone.
    py::gil_scoped_release unlocked;
    maps::write_map(path, o.format, electrodes, map, maps::activation_time_scale({map}, o.isochrone));
}

std::vector<fs::path> write_maps(const Result& result, const fs::path& dir, const std::optional<std::string>& name,
                                 const std::optional<fs::path>& layout, const py::object& isochrone, bool per_beat,
                                 const std::string& format) {
    maps::MapOptions o = map_options(isochrone, format);
    o.per_beat = per_beat;
    const maps::Layout electrodes = layout_of(layout);
    const std::string stem = maps::recording_stem(name ? *name : result.name);
    // name= overrides the Result's own name; when both are empty the stem is empty and the call is
    // refused before anything is written.
    if (stem.empty()) throw py::value_error("the maps need a name: give name=, or analyse with name=");
    py::gil_scoped_release unlocked;
    // The output directory and any missing parents are created only after the arguments have all
    // been checked.
    fs::create_directories(dir);
    return maps::write_recording_maps(stem, result.beats(), electrodes, o, dir);
}

}  // namespace
}  // namespace atmap::python

PYBIND11_MODULE(atmap, m) {
    using namespace atmap;
    using namespace atmap::python;
    m.doc() = "Body-surface ECG activation-time mapping: the analysis of atmap on numpy arrays.";
    m.attr("__version__") = VERSION;
    // The flags are exported as plain ints matching the uint8 values of Result.flags, so arrays
    // can be compared with them directly.
    m.attr("FLAG_NONE") = static_cast<int>(analysis::LeadFlag::None);
    m.attr("FLAG_EDGE") = static_cast<int>(analysis::LeadFlag::Edge);
    m.attr("FLAG_FLAT") = static_cast<int>(analysis::LeadFlag::Flat);

    // The program's failures as Python's: input/output as OSError, a bad
    // file or a recording without an analysis as ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const IoError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const fs::filesystem_error& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const FormatError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const analysis::AnalysisError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // Each property builds a new numpy array on every access; nothing is cached on the Result.
    py::class_<Result>(m, "Result", "One analysed recording.")
        .def_readonly("name", &Result::name)
        .def_property_readonly("candidates", [](const Result& r) { return r.analysis.candidates; },
                               "R-wave candidates of the whole record")
        .def_property_readonly("template_time", [](const Result& r) { return r.analysis.template_time; },
                               "ms of the template beat")
        .def_property_readonly("beat", [](const Result& r) {
            py::array_t<int64_t> out(static_cast<py::ssize_t>(r.beats().size()));
            for (size_t i = 0; i < r.beats().size(); ++i) out.mutable_at(static_cast<py::ssize_t>(i)) = r.beats()[i].beat;
            return out;
        }, "beat numbers, 1..")
        .def_property_readonly("time", [](const Result& r) { return r.per_beat([](const auto& b) { return b.time_ms; }); },
                               "beat times, ms")
        .def_property_readonly("corr", [](const Result& r) { return r.per_beat([](const auto& b) { return b.corr; }); },
                               "each beat's correlation with the template")
        .def_property_readonly("lag", [](const Result& r) { return r.per_beat([](const auto& b) { return b.lag_ms; }); },
                               "lag of that correlation, ms")
        .def_property_readonly("at", [](const Result& r) {
            // Leads without an activation time give NaN, so the array is always float64 of shape
            // beats x 64.
            return r.per_lead([](const auto& b, int j) { return or_nan(b.at[static_cast<size_t>(j)]); });
        }, "activation times, beats x 64, ms from the beat (NaN: none)")
        .def_property_readonly("atf", [](const Result& r) {
            return r.per_lead([](const auto& b, int j) { return or_nan(b.atf[static_cast<size_t>(j)]); });
        }, "sub-millisecond activation times, beats x 64 (NaN: none)")
        .def_property_readonly("flags", [](const Result& r) {
            return r.per_lead([](const auto& b, int j) { return static_cast<uint8_t>(b.flags[static_cast<size_t>(j)]); });
        }, "per beat and lead: FLAG_NONE, FLAG_EDGE or FLAG_FLAT")
        .def("table", [](const Result& r) { return table_columns(r.beats()); },
             "The quality table's columns, as pandas.DataFrame takes them.")
        .def("__len__", [](const Result& r) { return r.beats().size(); })
        .def("__repr__", [](const Result& r) {
            return "<atmap.Result " + r.name + ": " + std::to_string(r.beats().size()) + " beats of " +
                   std::to_string(r.analysis.candidates) + " candidates, template at " +
                   std::to_string(r.analysis.template_time) + " ms>";
        });

    m.def("read_recording", &read_recording, py::arg("path"),
          "A recording file as an int16 array of 32000 rows of 72 channels.");
    m.def("import_recording", &import_recording, py::arg("path"), py::arg("channels"), py::arg("start") = 0.0,
          py::arg("gain") = py::none(),
          "A file in a standard format (EDF, BDF, GDF...) as a recording, through a channel map "
          "(MAP.csv, rows channel,source), as atmap import makes it.");
    // Defaults are Python objects that are typed into text like any user value, so the tuple
    // becomes "13,23,37" and 0.95 becomes "0.95" before the command line's checks.
    m.def("analyse", &analyse, py::arg("samples"), py::arg("leads") = py::make_tuple(13, 23, 37),
          py::arg("corr") = 0.95, py::arg("ratio") = 0.5, py::arg("template") = "auto", py::arg("name") = "",
          "Analyses a recording (int16, 32000 x 72) as atmap batch does; name fills the table's recording column.");
    m.def("read_table", &read_table, py::arg("path"), "A quality table (atmap batch --table) as columns.");
    m.def("draw_map", &draw_map, py::arg("values"), py::arg("path"), py::arg("layout") = py::none(),
          py::arg("title") = "", py::arg("isochrone") = 5.0, py::arg("format") = py::none(),
          "Draws one map of 64 values (NaN: none) into path; the format follows the extension unless given.");
    m.def("write_maps", &write_maps, py::arg("result"), py::arg("dir"), py::arg("name") = py::none(),
          py::arg("layout") = py::none(), py::arg("isochrone") = 5.0, py::arg("per_beat") = false,
          py::arg("format") = "png",
          "A recording's maps (median, spread, contact sheet, and per beat) as atmap batch --maps draws them.");
}
