// The save command. The file is written and replaces the old one within the
// command; a failure to write it leaves the old file as it was and ends the
// run like any other input/output error. An empty table writes nothing.
#include "output/save.hpp"

#include <optional>

#include "activation/beat_table.hpp"
#include "common/texts.hpp"
#include "output/at_file.hpp"

namespace atmap::output {

void SAVE_AT_FILE(platform::Window& command, const platform::DriveMap& drives, const FileNames& names,
                  ActivationState& table, ControlState& control, Language language) {
    WRITE_RECORD(command, {say(language, Msg::BeatCount), table.BEAT_COUNT, say(language, Msg::BeatCountUnit)});
    // An empty table would replace good results on disk with none.
    if (table.BEAT_COUNT == 0) {
        WRITE_RECORD(command, {say(language, Msg::NothingToSave)});
        return;
    }
    const std::string data = say(language, Msg::SaveData);
    const std::string question = say(language, Msg::SaveQuestion);
    std::optional<bool> save;
    for (;;) {
        WRITE_RECORD(command, {data, names.AT_FILE_NAME, question});
        READ_ANSWER(command, control.MENU_ANSWER, Awaits::YesNo);
        save = yes_no_word(trimmed(control.MENU_ANSWER));
        if (save) break;
        WRITE_RECORD(command, {say(language, Msg::AnswerYesOrNo)});
    }
    if (*save) {
        const std::string_view name = trimmed(names.AT_FILE_NAME);
        platform::ReplacingFile file(drives.resolve(name), std::string(name));
        WRITE_AT_FILE(file, table);
        file.commit();
        WRITE_RECORD(command, {say(language, Msg::Saved)});
    }
    activation::CLEAR_BEAT_TABLE(table);
}

}  // namespace atmap::output
