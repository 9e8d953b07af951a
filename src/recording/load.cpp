// Reading the recording file. The name is the blank-padded RECORDING_PATH;
// the platform resolves its drive and reads the bytes in one read.
#include "recording/load.hpp"

#include <string>
#include <string_view>

#include "common/answers.hpp"
#include "common/sjis.hpp"

namespace atmap::recording {

void LOAD_RECORDING(const FileNames& names, const platform::DriveMap& drives, RecordSink& main_window,
                    RecordingState& rec) {
    WRITE_RECORD(main_window, {names.RECORDING_PATH, jp("を読み込み中です。")});
    const std::string_view name = trimmed(names.RECORDING_PATH);
    platform::read_exact(drives.resolve(name), std::string(name), rec.RAW_BYTES, RECORDING_BYTES);
    CONVERT_RECORDING(rec);
}

}  // namespace atmap::recording
