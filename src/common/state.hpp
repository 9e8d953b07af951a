// The program-wide storage of one run: every array and value the analysis,
// the views and the outputs share, under their own names and fixed sizes.
// One instance per run, zero at start (value-initialise it), allocated once
// on the heap by make_state(); subsystems own their sub-structs.
#pragma once

#include <cstdint>
#include <memory>

#include "common/constants.hpp"
#include "common/fixed_array.hpp"
#include "common/texts.hpp"

namespace atmap {

struct Conditions {
    int32_t PRINT_FLAG;                 // 1 = chart the beats
    float R_RATIO;                      // threshold of the candidate search, ratio of the steepest fall
    float CORR_MIN;                     // least correlation of an accepted beat
    Array1<int16_t, DISPLAY_LEAD_COUNT> DISPLAY_LEADS;  // channel numbers (lead + 8)
};

// The conditions in force until the operator changes them: leads 13, 23, 37,
// correlation 0.95, ratio 0.5, charts printed.
inline Conditions default_conditions() {
    Conditions c{};
    c.PRINT_FLAG = 1;
    c.R_RATIO = 0.5f;
    c.CORR_MIN = 0.95f;
    c.DISPLAY_LEADS(1) = 21;
    c.DISPLAY_LEADS(2) = 31;
    c.DISPLAY_LEADS(3) = 45;
    return c;
}

struct FileNames {
    FixedText<DATA_NAME_LENGTH> DATA_NAME;
    FixedText<RECORDING_PATH_LENGTH> RECORDING_PATH;
    FixedText<OUTPUT_NAME_LENGTH> AT_FILE_NAME;
    FixedText<OUTPUT_NAME_LENGTH> LOG_FILE_NAME;
    FixedText<OUTPUT_NAME_LENGTH> IMAGE_NAMES[IMAGE_COUNT];  // IMAGE_NAMES[p - 1] is image p
};

struct RecordingState {
    // SAMPLES: channel-fastest, one instant's 72 channels contiguous.
    int16_t samples[SAMPLE_ROWS][CHANNELS];
    uint8_t RAW_BYTES[RECORDING_BYTES];

    int16_t& SAMPLES(int channel, int row) {
        assert(channel >= 1 && channel <= CHANNELS && row >= 1 && row <= SAMPLE_ROWS);
        return samples[row - 1][channel - 1];
    }
    int16_t SAMPLES(int channel, int row) const {
        assert(channel >= 1 && channel <= CHANNELS && row >= 1 && row <= SAMPLE_ROWS);
        return samples[row - 1][channel - 1];
    }

    // Alone on the heap (an import, an export), on huge pages as a whole state is.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
};

struct BeatsState {
    Array1<float, WHOLE_RUN_LENGTH> TIME_AXIS;
    Array1<float, WHOLE_RUN_LENGTH> LEAD_SIGNALS[DISPLAY_LEAD_COUNT];  // LEAD_SIGNALS[m - 1](i): display lead m at sample i
    Array1<float, WHOLE_RUN_LENGTH> MAGNITUDE;
    Array1<float, WHOLE_RUN_LENGTH> SLOPE;
    float SLOPE_MINIMUM;
    float DISPLAY_AMPLITUDE;
    Array1<int16_t, CANDIDATE_SLOTS> CANDIDATES;
    Array1<int16_t, CANDIDATE_SLOTS> SORTED_CANDIDATES;
    int16_t SEARCH_POSITION;  // position of the last search; kept across searches and runs

    // The template beat: written by the selection, read by the matching.
    Array1<int32_t, TEMPLATE_SLOTS> TEMPLATE;
    int32_t TEMPLATE_CHANNEL;       // 0 until the first accepted selection

    // Matching of one computation.
    int32_t CANDIDATE_COUNT;
    float BEST_CORRELATION;
    int32_t TIME_DIF;  // lag (ms) of BEST_CORRELATION
};

struct ActivationState {
    Array1<int32_t, BEAT_SLOTS> BEAT_TIMES;
    Rows1<int32_t, BEAT_SLOTS, LEADS> AT_TABLE;  // AT_TABLE(b, j): lead j of beat b
    int32_t BEAT_COUNT;
};

struct PlotFrame {
    float FRAME_LEFT, FRAME_RIGHT, FRAME_TOP, FRAME_BOTTOM, FRAME_MIDDLE;
    float X_SCALE, Y_SCALE;
    Array1<float, MARKER_POINTS> MARKER_X;
    Array1<float, MARKER_POINTS> MARKER_Y;
    int16_t MARKER_COUNT;
    int16_t SEGMENT_POINTS;
    Array1<float, PLOT_POINTS> PLOT_X;
    Array1<float, PLOT_POINTS> PLOT_Y;
};

struct DisplayState {
    PlotFrame PLOT_FRAME;

    // Selection.
    int32_t SELECTED_TIME;
    int32_t CLICK_TIME;
    Rows1<float, TEMPLATE_VIEW_ROWS, DISPLAY_LEAD_COUNT> TEMPLATE_VIEW;

    // Chart pages.
    int32_t PAGE_NUMBER;
    int16_t CHART_UNIT;
    int16_t OFF_X;
    int16_t OFF_Y;
    Array1<int16_t, CHART_WAVE_SLOTS> CHART_WAVE;
};

struct ControlState {
    FixedText<MENU_ANSWER_LENGTH> MENU_ANSWER;
    int32_t CONFIRM_ANSWER;
};

struct ProgramState {
    Language language;  // of the operator's texts, chosen at start; files are never translated
    Conditions CONDITIONS;
    FileNames names;
    RecordingState recording;
    BeatsState beats;
    ActivationState activation;
    DisplayState display;
    ControlState control;

    // On huge pages where the system offers them: in 4 KB pages, the first
    // touch of a state's 15 MB is some 3,700 page faults, which cost more
    // than analysing a recording.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
};

// One zeroed state on the heap (about 15 MB).
inline std::unique_ptr<ProgramState> make_state() { return std::make_unique<ProgramState>(); }

}  // namespace atmap
