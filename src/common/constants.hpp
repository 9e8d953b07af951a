// Fixed sizes and constants of the program. Nothing here is configurable:
// the recording format, the folder and the windows' units are part of the
// file formats and of what labs rely on.
#pragma once

#include <cstdint>

namespace atmap {

inline constexpr int CHANNELS = 72;            // channels per frame
inline constexpr int LEADS = 64;               // mapping leads, channels 9..72
inline constexpr int LEAD_CHANNEL_OFFSET = 8;  // lead L is channel L + 8
inline constexpr int RECORDED_ROWS = 32000;    // rows (ms) read from the recording
inline constexpr int SAMPLE_ROWS = 32800;      // rows of the sample matrix; the last 800 stay zero
inline constexpr long RECORDING_BYTES = 4608000;  // bytes of one recording file
inline constexpr int RAW_VALUE_COUNT = 2304000;   // 16-bit values in one recording

inline constexpr int FIRST_RUN_LENGTH = 4000;    // samples (ms) of the home view analysis
inline constexpr int WHOLE_RUN_LENGTH = 32000;   // samples (ms) of the whole-record analysis
inline constexpr int CANDIDATE_SLOTS = 200;      // entries of the candidate lists
inline constexpr int MAX_CANDIDATES = 199;       // entries a search can fill
inline constexpr int SEARCH_MARGIN = 100;        // samples (ms) kept out of the search at both ends
inline constexpr int CLEAR_BEFORE = 100;         // samples (ms) cleared before a candidate
inline constexpr int CLEAR_AFTER = 200;          // samples (ms) cleared after a candidate
inline constexpr float START_MINIMUM = 9999.0f;  // start value of every minimum search

inline constexpr int TEMPLATE_LENGTH = 51;   // samples (ms) of the template and match windows
inline constexpr int TEMPLATE_CENTRE = 26;   // element of the template at the selected time
inline constexpr int MAX_LAG = 10;           // ms either way of the lag search
inline constexpr int AT_WINDOW_LENGTH = 200; // samples (ms) of one activation window
inline constexpr int AT_BEFORE = 100;        // element of the activation window at the beat time
inline constexpr int MIN_BEAT_TIME = 100;    // earliest row (ms) entered into the beat table
inline constexpr int BEAT_SLOTS = 200;       // rows of the beat table

inline constexpr int DISPLAY_LEAD_COUNT = 3;     // leads of the views and the detection
inline constexpr int TEMPLATE_SLOTS = 200;        // elements of TEMPLATE (1..TEMPLATE_LENGTH used)
inline constexpr int MARKER_POINTS = 2;           // points of the click marker
inline constexpr int PLOT_POINTS = 4000;          // points of one polyline
inline constexpr int TEMPLATE_VIEW_ROWS = 1024;   // rows of the beat view (1..1000 used)
inline constexpr int CHART_WAVE_SLOTS = 4000;     // elements of a chart tile's wave (1..100 used)

inline constexpr int MENU_ANSWER_LENGTH = 10;  // characters of a free-form answer
inline constexpr int DATA_NAME_LENGTH = 6;     // characters of the typed name
inline constexpr int RECORDING_PATH_LENGTH = 30;
inline constexpr int OUTPUT_NAME_LENGTH = 32;
inline constexpr int IMAGE_COUNT = 5;          // chart images with a name
inline constexpr int FILE_LINE_LIMIT = 80;     // characters of a text file record
inline constexpr int WINDOW_LINE_LIMIT = 80;   // characters of a window record

inline constexpr int LOG_UNIT = 6;
inline constexpr int AT_FILE_UNIT = 7;
inline constexpr int RECORDING_UNIT = 10;
inline constexpr int COMMAND_UNIT = 12;
inline constexpr int FIRST_CHART_UNIT = 14;

inline constexpr const char* DATA_FOLDER = "d:\\data\\map\\";

}  // namespace atmap
