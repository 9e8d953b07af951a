/*
 * Writes analysis results to MATLAB version 5 files through libmatio, in two shapes. export_mat
 * writes one recording's samples, gain, beat times and per-lead activation times as separate
 * top-level variables, straight to the target path. export_batch_mat first builds one "recordings"
 * struct array in memory, one element per recording with nested condition and layout structs,
 * writes it to a temporary file and then copies that file's bytes to the destination. Matrices are
 * laid out column by column, a missing value becomes NaN and a missing list an empty matrix. Batch
 * variables are owned through Var until a cell or struct takes them.
 */
#include "formats/mat_export.hpp"

#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/quality_table.hpp"
#include "common/error.hpp"
#include "common/version.hpp"
#include "platform/whole_files.hpp"

namespace atmap::formats {

namespace {

// One variable written, or the reason it was not.
class MatFile {
public:
    explicit MatFile(const std::filesystem::path& file)
        : name_(file.string()), mat_(Mat_CreateVer(name_.c_str(), nullptr, MAT_FT_MAT5)) {
        // A failed create leaves no handle, so the destructor has nothing to close.
        if (!mat_) throw IoError(name_, "libmatio could not create the file");
    }
    ~MatFile() {
        if (mat_) Mat_Close(mat_);
    }
    MatFile(const MatFile&) = delete;
    MatFile& operator=(const MatFile&) = delete;

    // `data` column by column, as MATLAB holds a matrix.
    template <typename T>
    void write(const char* variable, matio_classes type, matio_types stored, size_t rows, size_t columns,
               std::vector<T>& data) {
        size_t dims[2] = {rows, columns};
        // MAT_F_DONT_COPY_DATA makes the variable point at `data` instead of copying it, so the
        // vector must live until the write below returns; this is why it is taken by reference.
        matvar_t* v = Mat_VarCreate(variable, type, stored, 2, dims, data.data(), MAT_F_DONT_COPY_DATA);
        const bool ok = v && Mat_VarWrite(mat_, v, MAT_COMPRESSION_ZLIB) == 0;
        if (v) Mat_VarFree(v);
        if (!ok) throw IoError(name_, std::string("libmatio could not write ") + variable);
    }

    // Writes a variable built elsewhere; the caller keeps ownership of `v` and frees it.
    void write(matvar_t* v, const char* variable) {
        if (Mat_VarWrite(mat_, v, MAT_COMPRESSION_ZLIB) != 0)
            throw IoError(name_, std::string("libmatio could not write ") + variable);
    }

    // Clearing mat_ before throwing keeps the destructor from closing twice; closing here rather
    // than in the destructor is what lets a failed close be reported.
    void close() {
        const int closed = Mat_Close(mat_);
        mat_ = nullptr;
        if (closed != 0) throw IoError(name_, "libmatio could not close the file");
    }

private:
    std::string name_;
    mat_t* mat_;
};

// ---- the batch file: variables built in memory, then one struct array written ----

struct FreeVar {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using Var = std::unique_ptr<matvar_t, FreeVar>;

Var checked(matvar_t* v) {
    // Every creator here returns null only on failure, which is reported as running out of memory.
    if (!v) throw std::bad_alloc();
    return Var(v);
}

// A rows x columns matrix of doubles, column by column (matio copies them).
Var doubles(size_t rows, size_t columns, std::vector<double> data) {
    size_t dims[2] = {rows, columns};
    // An empty vector passes a null data pointer, giving an empty matrix; a recording with no
    // beats takes this path.
    return checked(Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.empty() ? nullptr : data.data(), 0));
}

Var text(const std::string& s) {
    // An empty string becomes a 0 x 0 char array, anything else a 1 x n row.
    size_t dims[2] = {s.empty() ? 0u : 1u, s.size()};
    std::vector<char> chars(s.begin(), s.end());
    return checked(Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, dims, chars.empty() ? nullptr : chars.data(), 0));
}

// An n x 1 cell of texts.
Var texts(const std::vector<std::string>& items) {
    size_t dims[2] = {items.size(), 1};
    Var cell = checked(Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0));
    // The cell takes each released text, so nothing is freed twice; the index is narrowed to int
    // as the call expects.
    for (size_t i = 0; i < items.size(); ++i) Mat_VarSetCell(cell.get(), static_cast<int>(i), text(items[i]).release());
    return cell;
}

// A 1 x `count` struct array (matio takes each field's variable).
class Struct {
public:
    Struct(const char* name, const std::vector<const char*>& fields, size_t count) {
        std::vector<const char*> names(fields);
        // The field list is closed with a null entry.
        names.push_back(nullptr);
        size_t dims[2] = {1, count};
        var_ = checked(Mat_VarCreateStruct2(name, 2, dims, names.data()));
    }
    void set(const char* field, size_t index, Var value) {
        // The struct takes the released value; a later set of the same field and index replaces
        // what it held.
        Mat_VarSetStructFieldByName(var_.get(), field, index, value.release());
    }
    // Moves the variable out: after this, get() returns null, so take is called once, after the
    // last set.
    Var take() { return std::move(var_); }
    matvar_t* get() const { return var_.get(); }

private:
    Var var_;
};

// Per beat and lead (beats x 64, column by column): the value or NaN.
template <typename Value>
Var per_lead(const std::vector<analysis::BeatRecord>& beats, Value value) {
    const size_t count = beats.size();
    std::vector<double> m(count * LEADS, std::nan(""));
    for (size_t b = 0; b < count; ++b)
        for (size_t i = 0; i < static_cast<size_t>(LEADS); ++i)
            if (const std::optional<double> v = value(beats[b], i)) m[i * count + b] = *v;
    return doubles(count, LEADS, std::move(m));
}

Var conditions_struct(const MatBatch& batch) {
    Struct c(nullptr, {"leads", "corr_min", "r_ratio", "template"}, 1);
    std::vector<double> leads;
    // Display leads are stored as channel numbers; subtracting the offset gives lead numbers.
    for (int m = 1; m <= DISPLAY_LEAD_COUNT; ++m) leads.push_back(batch.conditions.DISPLAY_LEADS(m) - LEAD_CHANNEL_OFFSET);
    c.set("leads", 0, doubles(1, leads.size(), leads));
    // As typed and as the summary shows them, not the single-precision value's binary expansion.
    c.set("corr_min", 0, doubles(1, 1, {analysis::table_correlation(batch.conditions.CORR_MIN)}));
    c.set("r_ratio", 0, doubles(1, 1, {analysis::table_correlation(batch.conditions.R_RATIO)}));
    // A template click that was not given is written as the text "auto".
    c.set("template", 0, text(batch.template_click ? std::to_string(*batch.template_click) : "auto"));
    return c.take();
}

Var layout_struct(const MatLayout& layout) {
    Struct l(nullptr, {"x", "y", "panel"}, 1);
    l.set("x", 0, doubles(LEADS, 1, {layout.x.begin(), layout.x.end()}));
    l.set("y", 0, doubles(LEADS, 1, {layout.y.begin(), layout.y.end()}));
    l.set("panel", 0, texts({layout.panel.begin(), layout.panel.end()}));
    return l.take();
}

void fill_recording(Struct& s, size_t index, const MatRecording& r, const MatBatch& batch) {
    static const std::vector<analysis::BeatRecord> no_beats;
    // A recording without beats is given an empty list, so each per-beat field becomes an empty
    // matrix rather than being left out.
    const std::vector<analysis::BeatRecord>& beats = r.beats ? *r.beats : no_beats;
    const size_t count = beats.size();
    std::vector<double> times, corr, lag;
    std::vector<std::string> flags;
    for (const analysis::BeatRecord& b : beats) {
        times.push_back(b.time_ms);
        corr.push_back(b.corr);
        lag.push_back(b.lag_ms);
        flags.push_back(analysis::format_flags(b.flags, b.rt_flags));
    }
    s.set("file", index, text(r.file));
    s.set("status", index, text(r.status));
    s.set("cause", index, text(r.cause));
    s.set("template_ms", index, doubles(1, 1, {static_cast<double>(r.template_ms)}));
    s.set("candidates", index, doubles(1, 1, {static_cast<double>(r.candidates)}));
    s.set("beat_times_ms", index, doubles(count, 1, times));
    s.set("corr", index, doubles(count, 1, corr));
    s.set("lag_ms", index, doubles(count, 1, lag));
    // Turns a pointer to a per-lead member into the accessor per_lead expects: element i of that
    // member, an empty one giving nullopt.
    const auto value = [](const auto& member) {
        return [member](const analysis::BeatRecord& b, size_t i) -> std::optional<double> {
            const auto& v = (b.*member)[i];
            if (!v) return std::nullopt;
            return static_cast<double>(*v);
        };
    };
    s.set("at_ms", index, per_lead(beats, value(&analysis::BeatRecord::at)));
    s.set("atf_ms", index, per_lead(beats, value(&analysis::BeatRecord::atf)));
    s.set("flags", index, texts(flags));
    // These two fields exist only when export_batch_mat declared them under the same condition;
    // the two tests must agree.
    if (batch.recovery) {
        s.set("rt_ms", index, per_lead(beats, value(&analysis::BeatRecord::rt)));
        s.set("ari_ms", index, per_lead(beats, value(&analysis::BeatRecord::ari)));
    }
    // Conditions, version and layout are the same for the whole batch, yet each element carries
    // its own copy.
    s.set("conditions", index, conditions_struct(batch));
    s.set("version", index, text(VERSION));
    if (batch.layout) s.set("layout", index, layout_struct(*batch.layout));
}

// A temporary file of the system's, removed when done: libmatio writes to a
// name, and the result is then put in place whole.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string name = (std::filesystem::temp_directory_path() / "atmap-mat-XXXXXX").string();
        // mkstemp replaces the X's with a unique name and creates the file; only the name is kept,
        // since libmatio opens the path itself.
        const int fd = ::mkstemp(name.data());
        if (fd < 0) throw IoError(name, "cannot create a temporary file");
        ::close(fd);
        path_ = name;
    }
    ~TemporaryFile() {
        std::error_code ec;
        // Removal errors are ignored so the destructor never throws, including while an exception
        // unwinds.
        std::filesystem::remove(path_, ec);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

void export_batch_mat(const MatBatch& batch, const std::filesystem::path& file) {
    std::vector<const char*> fields = {"file", "status", "cause", "template_ms", "candidates", "beat_times_ms",
                                       "corr", "lag_ms", "at_ms",  "atf_ms",      "flags"};
    // The field order fixes the order MATLAB shows; optional fields are declared only when
    // fill_recording will set them.
    if (batch.recovery) fields.insert(fields.end(), {"rt_ms", "ari_ms"});
    fields.insert(fields.end(), {"conditions", "version"});
    if (batch.layout) fields.push_back("layout");
    Struct recordings("recordings", fields, batch.recordings.size());
    // The whole struct is built before any file is touched, so a failure here leaves the
    // destination unchanged.
    for (size_t i = 0; i < batch.recordings.size(); ++i) fill_recording(recordings, i, batch.recordings[i], batch);

    const TemporaryFile temporary;
    {
        // The scope ends the MatFile before the read, and close() comes first so a failed flush
        // throws instead of copying a partial file.
        MatFile mat(temporary.path());
        mat.write(recordings.get(), "recordings");
        mat.close();
    }
    // The temporary file is removed when `temporary` leaves scope, on success or on an exception.
    platform::write_whole_file(file, platform::read_whole_file(temporary.path()));
}

void export_mat(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                double gain) {
    // Written as a negation so NaN is rejected along with zero and negative gains.
    if (!(gain > 0)) throw IoError(file.string(), "the gain must be a positive number of microvolts per unit");
    MatFile mat(file);
    const auto rows = static_cast<size_t>(RECORDED_ROWS);
    std::vector<int16_t> samples(rows * CHANNELS);
    for (int ch = 1; ch <= CHANNELS; ++ch)
        for (int r = 1; r <= RECORDED_ROWS; ++r)
            samples[static_cast<size_t>(ch - 1) * rows + static_cast<size_t>(r - 1)] = rec.SAMPLES(ch, r);
    mat.write("samples", MAT_C_INT16, MAT_T_INT16, rows, CHANNELS, samples);
    std::vector<double> g{gain};
    mat.write("gain_uv", MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 1, g);

    // Without activation data the beat matrices are written empty.
    const auto count = static_cast<size_t>(beats ? beats->BEAT_COUNT : 0);
    std::vector<double> times(count), at(count * LEADS, std::nan(""));
    for (size_t b = 0; b < count; ++b) {
        const int beat = static_cast<int>(b) + 1;
        times[b] = beats->BEAT_TIMES(beat);
        for (int lead = 1; lead <= LEADS; ++lead)
            if (const int position = beats->AT_TABLE(beat, lead); position != 0)  // 0: none found
                at[static_cast<size_t>(lead - 1) * count + b] = position - AT_BEFORE;
    }
    mat.write("beat_times_ms", MAT_C_DOUBLE, MAT_T_DOUBLE, count, 1, times);
    mat.write("at_ms", MAT_C_DOUBLE, MAT_T_DOUBLE, count, LEADS, at);
    // sizeof counts the terminating null, so one less keeps just the characters.
    std::vector<char> version(VERSION, VERSION + sizeof VERSION - 1);
    mat.write("version", MAT_C_CHAR, MAT_T_UINT8, 1, version.size(), version);
    mat.close();
}

}  // namespace atmap::formats
