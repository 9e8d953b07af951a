// The save command. The file is opened and closed within the command; a
// failure to write it ends the run like any other input/output error.
#include "output/save.hpp"

#include "activation/beat_table.hpp"
#include "common/sjis.hpp"
#include "output/at_file.hpp"

namespace atmap::output {

void SAVE_AT_FILE(platform::Window& command, const platform::DriveMap& drives, const FileNames& names,
                  ActivationState& table, ControlState& control) {
    WRITE_RECORD(command, {jp("選択心拍は"), table.BEAT_COUNT, jp("拍です。")});
    WRITE_RECORD(command, {jp("データ"), names.AT_FILE_NAME, jp("を保存します。yes or no?  <y/n>")});
    READ_ANSWER(command, control.MENU_ANSWER);
    if (is_answer(control.MENU_ANSWER, 'y') || is_answer(control.MENU_ANSWER, 'Y')) {
        const std::string_view name = trimmed(names.AT_FILE_NAME);
        platform::TextFile file(drives.resolve(name), std::string(name));
        WRITE_AT_FILE(file, table);
        file.close();
        WRITE_RECORD(command, {jp("ACT_fileを作成保存しました。")});
    }
    activation::CLEAR_BEAT_TABLE(table);
}

}  // namespace atmap::output
