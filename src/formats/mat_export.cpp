#include "formats/mat_export.hpp"

#include <matio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/version.hpp"

namespace atmap::formats {

namespace {

// One variable written, or the reason it was not.
class MatFile {
public:
    explicit MatFile(const std::filesystem::path& file)
        : name_(file.string()), mat_(Mat_CreateVer(name_.c_str(), nullptr, MAT_FT_MAT5)) {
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
        matvar_t* v = Mat_VarCreate(variable, type, stored, 2, dims, data.data(), MAT_F_DONT_COPY_DATA);
        const bool ok = v && Mat_VarWrite(mat_, v, MAT_COMPRESSION_ZLIB) == 0;
        if (v) Mat_VarFree(v);
        if (!ok) throw IoError(name_, std::string("libmatio could not write ") + variable);
    }

    void close() {
        const int closed = Mat_Close(mat_);
        mat_ = nullptr;
        if (closed != 0) throw IoError(name_, "libmatio could not close the file");
    }

private:
    std::string name_;
    mat_t* mat_;
};

}  // namespace

bool is_mat(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mat";
}

void export_mat(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                double gain) {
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
    std::vector<char> version(VERSION, VERSION + sizeof VERSION - 1);
    mat.write("version", MAT_C_CHAR, MAT_T_UINT8, 1, version.size(), version);
    mat.close();
}

}  // namespace atmap::formats
