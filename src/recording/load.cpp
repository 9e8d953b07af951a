// Reading the recording file. The name is the blank-padded RECORDING_PATH;
// the platform resolves its drive and reads the bytes in one read.
#include "recording/load.hpp"

#include <string>
#include <string_view>

#include "common/answers.hpp"
#include "common/sjis.hpp"
#include "common/texts.hpp"

namespace atmap::recording {

void LOAD_RECORDING(const FileNames& names, const platform::DriveMap& drives, RecordSink& main_window,
                    RecordingState& rec, Language language, const std::function<void(const std::string&)>& notice) {
    WRITE_RECORD(main_window, {names.RECORDING_PATH, say(language, Msg::Loading)});
    const std::string_view name = trimmed(names.RECORDING_PATH);
    const long long length = platform::read_exact(drives.resolve(name), std::string(name), rec.RAW_BYTES, RECORDING_BYTES);
    if (length > RECORDING_BYTES && notice)
        notice(to_utf8(name) + " holds " + platform::grouped(length) + " bytes: only the first " +
               platform::grouped(RECORDING_BYTES) + " (32 s of 72 channels) are read");
    CONVERT_RECORDING(rec);
}

}  // namespace atmap::recording
