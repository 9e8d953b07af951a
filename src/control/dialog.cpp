// The conditions dialog and the file naming. Answers are read by fixed
// columns: yes/no and lead numbers from columns 1-3, coefficient and ratio
// from columns 1-4 with two implied decimals, the print answer from 1-2,
// the name from 1-6.
#include "control/dialog.hpp"

#include <charconv>
#include <string>

#include "common/sjis.hpp"

namespace atmap::control {
namespace {

constexpr int YES_NO_COLUMNS = 3;
constexpr int LEAD_COLUMNS = 3;
constexpr int REAL_IMPLIED_DECIMALS = 2;
constexpr int PRINT_COLUMNS = 2;
constexpr int LOWEST_LEAD = 1;
constexpr int HIGHEST_LEAD = LEADS;

void say(RecordSink& out, std::string_view utf8) { WRITE_RECORD(out, {jp(utf8)}); }

// "13, 23, 37": the display leads by lead number.
std::string lead_list(const Conditions& c) {
    std::string s;
    for (int m = 1; m <= 3; ++m) {
        if (m > 1) s += ", ";
        s += std::to_string(c.DISPLAY_LEADS(m) - LEAD_CHANNEL_OFFSET);
    }
    return s;
}

std::string_view print_text(int32_t print_flag) { return print_flag == 1 ? "印刷する" : "印刷しない"; }

// The shortest text that reads back as the value ("0.95", "0.5").
std::string real_text(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int32_t ask_int(LineSource& in, int columns, std::string_view question_sjis) {
    return read_fixed_int(in.read_line(), columns, question_sjis);
}

// A yes/no question about a real condition; on no, the value is asked.
// Either way the value in force is shown.
void ask_real(RecordSink& out, LineSource& in, ControlState& control, std::string_view question_utf8,
              std::string_view prompt_utf8, std::string_view label_utf8, float& value) {
    const std::string question = jp(question_utf8);
    WRITE_RECORD(out, {question});
    control.CONFIRM_ANSWER = ask_int(in, YES_NO_COLUMNS, question);
    if (control.CONFIRM_ANSWER != 1) {
        const std::string prompt = jp(prompt_utf8);
        WRITE_RECORD(out, {prompt});
        value = typed_real(in.read_line(), prompt);
    }
    WRITE_RECORD(out, {jp(label_utf8), value});
}

}  // namespace

float typed_real(std::string_view text, std::string_view what) {
    return read_fixed_real(text, TYPED_REAL_COLUMNS, REAL_IMPLIED_DECIMALS, what);
}

void CONDITIONS_DIALOG(RecordSink& out, LineSource& in, const std::function<void()>& clear_window,
                       Conditions& c, ControlState& control) {
    const std::string plus_row(55, '+');
    WRITE_RECORD(out, {plus_row});
    say(out, "このプログラムは32秒間連続的に波形認識を行い、");
    say(out, "60誘導点のATを多心拍同時に測定するものです。");
    say(out, "動かす前に32秒データ＊.datがドライブd:のフォルダ\\data\\map");
    say(out, "にあることを確認してください。");
    WRITE_RECORD(out, {plus_row});

    c = default_conditions();
    const std::string leads = lead_list(c);
    const std::string corr_min = real_text(c.CORR_MIN);
    const std::string r_ratio = real_text(c.R_RATIO);

    say(out, "表示する誘導：　　　　　　　　　　" + leads);
    say(out, "波形認識の相関係数：　　　　　　　" + corr_min + "以上");
    say(out, "微分R波の振幅（最大を１とした比）：" + r_ratio + "以上");
    say(out, "選択心拍の印刷： 　　　　　　　　　" + std::string(print_text(c.PRINT_FLAG)));
    WRITE_RECORD(out, {""});
    const std::string all_right = jp("条件は以上でいいですか？ y or n  (1/0)");
    WRITE_RECORD(out, {all_right});
    control.CONFIRM_ANSWER = ask_int(in, YES_NO_COLUMNS, all_right);

    if (control.CONFIRM_ANSWER != 1) {
        say(out, "表示する誘導は" + leads + "です。");
        const std::string leads_ok = jp("表示する誘導はこれでいいですか？ y or n  (1/0)");
        WRITE_RECORD(out, {leads_ok});
        control.CONFIRM_ANSWER = ask_int(in, YES_NO_COLUMNS, leads_ok);
        if (control.CONFIRM_ANSWER != 1) {
            // A lead outside 1..64 would address no mapping channel: ask all three again.
            static const char* const prompts[3] = {"enter first_lead  :", "enter second_lead  :",
                                                   "enter third_lead  :"};
            for (;;) {
                int32_t lead[3];
                for (int m = 0; m < 3; ++m) {
                    WRITE_RECORD(out, {prompts[m]});
                    lead[m] = ask_int(in, LEAD_COLUMNS, prompts[m]);
                }
                bool in_range = true;
                for (int32_t l : lead) in_range = in_range && l >= LOWEST_LEAD && l <= HIGHEST_LEAD;
                if (in_range) {
                    for (int m = 0; m < 3; ++m)
                        c.DISPLAY_LEADS(m + 1) = static_cast<int16_t>(lead[m] + LEAD_CHANNEL_OFFSET);
                    break;
                }
                say(out, "誘導番号は1から64の範囲で入れてください。");
            }
        }

        ask_real(out, in, control, "波形認識の相関係数" + corr_min + "でいいですか? y or n  (1/0)",
                 "係数を入れてください(0.0 - 1.0)  :", "係数 :", c.CORR_MIN);
        ask_real(out, in, control, "微分R波の振幅比" + r_ratio + "でいいですか? y or n  (1/0)",
                 "微分R波の振幅比を入れてください (0.0 - 1.0)  :", "R ratio :", c.R_RATIO);

        const std::string print = jp("心拍を印刷しますか? y or n (1/0)");
        WRITE_RECORD(out, {print});
        c.PRINT_FLAG = ask_int(in, PRINT_COLUMNS, print);
        say(out, print_text(c.PRINT_FLAG));
    }
    clear_window();
}

bool FORM_NAMES(FileNames& n) {
    const std::string_view typed(n.DATA_NAME.c, DATA_NAME_LENGTH);

    // The base name ends at the first blank; without one, at the first '.'
    // (a name typed with its extension), or it is all six characters.
    size_t end = typed.find(' ');
    if (end == std::string_view::npos) end = typed.find('.');
    if (end == std::string_view::npos) end = typed.size();
    const std::string base(typed.substr(0, end));

    // A control byte anywhere (NUL above all, which would end the host path early).
    for (char c : base)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // '/', '\' and ':' as characters, not bytes: a Shift-JIS trail byte 0x5C is no backslash.
    for (size_t i = 0; i < base.size(); ++i) {
        const auto b = static_cast<unsigned char>(base[i]);
        if (is_sjis_lead(b) && i + 1 < base.size()) {
            ++i;
            continue;
        }
        if (b == '/' || b == '\\' || b == ':') return false;
    }

    const std::string folder_base = std::string(DATA_FOLDER) + base;
    set_text(n.RECORDING_PATH, folder_base + ".dat");
    set_text(n.AT_FILE_NAME, folder_base + "at.txt");
    set_text(n.LOG_FILE_NAME, folder_base + "log.txt");
    for (int p = 1; p <= IMAGE_COUNT; ++p)
        set_text(n.IMAGE_NAMES[p - 1], folder_base + "at" + std::to_string(p) + ".bmp");
    return true;
}

void NAME_FILES(RecordSink& out, LineSource& in, FileNames& names) {
    for (;;) {
        say(out, "解析するfile名をいれてください (xxx.dat) :");
        read_fixed_text(in.read_line(), names.DATA_NAME);
        if (FORM_NAMES(names)) return;
        say(out, "ファイル名に使えない文字があります。");
    }
}

}  // namespace atmap::control
