// The catalogue of the program's fixed texts: every text shown to the
// operator, in Japanese (the classic session, exact as ever) beside English.
// Files are never translated: the log and the activation-time file hold
// ASCII and numbers, the chart images keep their own labels. A "{}" in a
// text stands for the one value written into it (a number, a lead list).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace atmap {

enum class Language { Japanese, English };

enum class Msg {
    Banner1, Banner2, Banner3, Banner4,
    SummaryLeads, SummaryCorrelation, SummaryRatio, SummaryPrint, ConditionsAllRight,
    LeadsAre, LeadsAllRight, EnterFirstLead, EnterSecondLead, EnterThirdLead, LeadRange,
    CorrelationAllRight, EnterCorrelation, CorrelationValue,
    RatioAllRight, EnterRatio, RatioValue,
    PrintQuestion, Print, NoPrint, TypeANumber,
    NamePrompt, NameTooLong, NameCharacter, Loading, Showing, NoData, Menu,
    ClickNear, SelectionAllRight, SelectionRange, SelectedPoint, ExitX,
    SelectFirst, Computing,
    BeatCount, BeatCountUnit, SaveData, SaveQuestion, Saved, AnswerYesOrNo, NothingToSave,
    Count_
};

struct CatalogueEntry {
    Msg id;
    std::string_view ja;  // UTF-8 in the source, Shift-JIS in the windows
    std::string_view en;  // ASCII
};

inline constexpr std::array<CatalogueEntry, static_cast<size_t>(Msg::Count_)> CATALOGUE{{
    {Msg::Banner1, "このプログラムは32秒間連続的に波形認識を行い、", "This program recognises the waveforms of 32 seconds continuously"},
    {Msg::Banner2, "60誘導点のATを多心拍同時に測定するものです。", "and measures the AT of 60 lead points for many beats at once."},
    {Msg::Banner3, "動かす前に32秒データ＊.datがドライブd:のフォルダ\\data\\map", "Before running, make sure that the 32-second data *.dat is"},
    {Msg::Banner4, "にあることを確認してください。", "in the folder \\data\\map of drive d:."},
    {Msg::SummaryLeads, "表示する誘導：　　　　　　　　　　{}", "Display leads:                     {}"},
    {Msg::SummaryCorrelation, "波形認識の相関係数：　　　　　　　{}以上", "Correlation of recognition:        {} or more"},
    {Msg::SummaryRatio, "微分R波の振幅（最大を１とした比）：{}以上", "Differentiated R wave (max = 1):   {} or more"},
    {Msg::SummaryPrint, "選択心拍の印刷： 　　　　　　　　　{}", "Printing of the selected beats:    {}"},
    {Msg::ConditionsAllRight, "条件は以上でいいですか？ y or n  (1/0)", "Are these conditions all right? y or n  (1/0)"},
    {Msg::LeadsAre, "表示する誘導は{}です。", "The display leads are {}."},
    {Msg::LeadsAllRight, "表示する誘導はこれでいいですか？ y or n  (1/0)", "Are these display leads all right? y or n  (1/0)"},
    {Msg::EnterFirstLead, "enter first_lead  :", "enter first_lead  :"},
    {Msg::EnterSecondLead, "enter second_lead  :", "enter second_lead  :"},
    {Msg::EnterThirdLead, "enter third_lead  :", "enter third_lead  :"},
    {Msg::LeadRange, "誘導番号は1から64の範囲で入れてください。", "Please type lead numbers from 1 to 64."},
    {Msg::CorrelationAllRight, "波形認識の相関係数{}でいいですか? y or n  (1/0)", "Is the correlation coefficient {} all right? y or n  (1/0)"},
    {Msg::EnterCorrelation, "係数を入れてください(0.0 - 1.0)  :", "Enter the coefficient (0.0 - 1.0)  :"},
    {Msg::CorrelationValue, "係数 :", "Coefficient :"},
    {Msg::RatioAllRight, "微分R波の振幅比{}でいいですか? y or n  (1/0)", "Is the R wave ratio {} all right? y or n  (1/0)"},
    {Msg::EnterRatio, "微分R波の振幅比を入れてください (0.0 - 1.0)  :", "Enter the R wave ratio (0.0 - 1.0)  :"},
    {Msg::RatioValue, "R ratio :", "R ratio :"},
    {Msg::PrintQuestion, "心拍を印刷しますか? y or n (1/0)", "Print the beats? y or n (1/0)"},
    {Msg::Print, "印刷する", "print"},
    {Msg::NoPrint, "印刷しない", "do not print"},
    {Msg::TypeANumber, "数字で入れてください。", "Please type a number."},
    {Msg::NamePrompt, "解析するfile名をいれてください (xxx.dat) :", "Enter the name of the file to analyse (xxx.dat) :"},
    {Msg::NameTooLong, "ファイル名は6文字以内で入れてください。", "Please type a name of at most 6 characters."},
    {Msg::NameCharacter, "ファイル名に使えない文字があります。", "The name holds a character that no file name may hold."},
    {Msg::Loading, "を読み込み中です。", "is being read."},
    {Msg::Showing, "ecg dataを表示", "ecg data shown"},
    {Msg::NoData, "No data!  Hit", "No data!  Hit"},
    {Msg::Menu, "波形選択(s), 全波形計算(c),保存(d), 戻る(o), 終了(x)", "select(s), compute all(c), save(d), back(o), exit(x)"},
    {Msg::ClickNear, "選択する波形の線の近くをClick", "Click near the line of the beat to select"},
    {Msg::SelectionAllRight, "これでいいですか? <y/n>", "Is this all right? <y/n>"},
    {Msg::SelectionRange, "エラー、200から3000msecの範囲にしてください。", "Error: select a beat between 200 and 3000 msec."},
    {Msg::SelectedPoint, "選択した点（msec）", "Selected point (msec)"},
    {Msg::ExitX, "exit (x)：", "exit (x):"},
    {Msg::SelectFirst, "波形選択(s)で心拍を選んでから計算してください。", "Select a beat with (s) before computing."},
    {Msg::Computing, "計算中", "Computing"},
    {Msg::BeatCount, "選択心拍は", "Selected beats:"},
    {Msg::BeatCountUnit, "拍です。", "beats."},
    {Msg::SaveData, "データ", "Save the data as "},
    {Msg::SaveQuestion, "を保存します。yes or no?  <y/n>", "yes or no?  <y/n>"},
    {Msg::Saved, "ACT_fileを作成保存しました。", "ACT_file written and saved."},
    {Msg::AnswerYesOrNo, "y か n で答えてください。", "Please answer y or n."},
    {Msg::NothingToSave, "保存する心拍がありません。", "There are no beats to save."},
}};

// A catalogue text in the language as written here (UTF-8).
std::string_view catalogue_text(Language language, Msg id);

// A catalogue text in the language, as the bytes a window holds
// (Shift-JIS), with `value_utf8` in place of its "{}".
std::string say(Language language, Msg id, std::string_view value_utf8 = {});

}  // namespace atmap
