// The conditions dialog and the file naming. Answers are read by fixed
// columns: yes/no and lead numbers from columns 1-3, coefficient and ratio
// from columns 1-4 with two implied decimals, the print answer from 1-2,
// the name from 1-6 (a longer one is refused).
#include "control/dialog.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "common/texts.hpp"

namespace atmap::control {
namespace {

constexpr int YES_NO_COLUMNS = 3;
constexpr int LEAD_COLUMNS = 3;
constexpr int REAL_IMPLIED_DECIMALS = 2;
constexpr int PRINT_COLUMNS = 2;
constexpr int LOWEST_LEAD = 1;
constexpr int HIGHEST_LEAD = LEADS;

// "13, 23, 37": the display leads by lead number.
std::string lead_list(const Conditions& c) {
    std::string s;
    for (int m = 1; m <= 3; ++m) {
        if (m > 1) s += ", ";
        s += std::to_string(c.DISPLAY_LEADS(m) - LEAD_CHANNEL_OFFSET);
    }
    return s;
}

Msg print_text(int32_t print_flag) { return print_flag == 1 ? Msg::Print : Msg::NoPrint; }

// The shortest text that reads back as the value ("0.95", "0.5").
std::string real_text(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The dialog's window and the language of its texts.
struct Dialog {
    RecordSink& out;
    LineSource& in;
    Language language;

    std::string text(Msg id, std::string_view value = {}) const { return say(language, id, value); }
    void show(Msg id, std::string_view value = {}) { WRITE_RECORD(out, {text(id, value)}); }
    // Writes the question and returns it, to be asked again after a typo.
    std::string ask(Msg id, std::string_view value = {}) {
        std::string q = text(id, value);
        WRITE_RECORD(out, {q});
        return q;
    }

    // A numeric answer, read again until it is one: any other text writes
    // the plea for a number and the question once more. At a yes/no
    // question a y/n word stands for 1 or 0.
    template <typename T, typename Read>
    T answer(const std::string& question, bool yes_no, Read read) {
        for (;;) {
            const std::string line = in.read_line(yes_no ? Awaits::YesNo : Awaits::Line);
            if (const std::optional<T> v = read(line)) return *v;
            if (yes_no)
                if (const std::optional<bool> yes = yes_no_word(line)) return *yes ? 1 : 0;
            show(Msg::TypeANumber);
            WRITE_RECORD(out, {question});
        }
    }
    int32_t integer(const std::string& question, int columns, bool yes_no) {
        return answer<int32_t>(question, yes_no, [columns](std::string_view l) { return read_fixed_int(l, columns); });
    }
    float real(const std::string& question) {
        return answer<float>(question, false, [](std::string_view l) {
            return read_fixed_real(l, TYPED_REAL_COLUMNS, REAL_IMPLIED_DECIMALS);
        });
    }

    // A yes/no question about a real condition; on no, the value is asked.
    // Either way the value in force is shown.
    void condition(ControlState& control, Msg question, std::string_view shown_value, Msg prompt, Msg label,
                   float& value) {
        control.CONFIRM_ANSWER = integer(ask(question, shown_value), YES_NO_COLUMNS, true);
        if (control.CONFIRM_ANSWER != 1) value = real(ask(prompt));
        WRITE_RECORD(out, {text(label), value});
    }
};

}  // namespace

float typed_real(std::string_view text, std::string_view what) {
    if (const std::optional<float> v = read_fixed_real(text, TYPED_REAL_COLUMNS, REAL_IMPLIED_DECIMALS)) return *v;
    throw IoError("answer to \"" + printable(to_utf8(what)) + "\"",
                  "conversion error: '" + printable(to_utf8(text.substr(0, TYPED_REAL_COLUMNS))) + "' is not a number");
}

void CONDITIONS_DIALOG(RecordSink& out, LineSource& in, const std::function<void()>& clear_window,
                       Conditions& c, ControlState& control, Language language) {
    Dialog d{out, in, language};
    const std::string plus_row(55, '+');
    WRITE_RECORD(out, {plus_row});
    for (Msg line : {Msg::Banner1, Msg::Banner2, Msg::Banner3, Msg::Banner4}) d.show(line);
    WRITE_RECORD(out, {plus_row});

    c = default_conditions();
    const std::string leads = lead_list(c);
    const std::string corr_min = real_text(c.CORR_MIN);
    const std::string r_ratio = real_text(c.R_RATIO);

    d.show(Msg::SummaryLeads, leads);
    d.show(Msg::SummaryCorrelation, corr_min);
    d.show(Msg::SummaryRatio, r_ratio);
    d.show(Msg::SummaryPrint, catalogue_text(language, print_text(c.PRINT_FLAG)));
    WRITE_RECORD(out, {""});
    control.CONFIRM_ANSWER = d.integer(d.ask(Msg::ConditionsAllRight), YES_NO_COLUMNS, true);

    if (control.CONFIRM_ANSWER != 1) {
        d.show(Msg::LeadsAre, leads);
        control.CONFIRM_ANSWER = d.integer(d.ask(Msg::LeadsAllRight), YES_NO_COLUMNS, true);
        if (control.CONFIRM_ANSWER != 1) {
            // A lead outside 1..64 would address no mapping channel: ask all three again.
            for (;;) {
                int32_t lead[3];
                int m = 0;
                for (Msg prompt : {Msg::EnterFirstLead, Msg::EnterSecondLead, Msg::EnterThirdLead})
                    lead[m++] = d.integer(d.ask(prompt), LEAD_COLUMNS, false);
                bool in_range = true;
                for (int32_t l : lead) in_range = in_range && l >= LOWEST_LEAD && l <= HIGHEST_LEAD;
                if (in_range) {
                    for (m = 0; m < 3; ++m)
                        c.DISPLAY_LEADS(m + 1) = static_cast<int16_t>(lead[m] + LEAD_CHANNEL_OFFSET);
                    break;
                }
                d.show(Msg::LeadRange);
            }
        }

        d.condition(control, Msg::CorrelationAllRight, corr_min, Msg::EnterCorrelation, Msg::CorrelationValue,
                    c.CORR_MIN);
        d.condition(control, Msg::RatioAllRight, r_ratio, Msg::EnterRatio, Msg::RatioValue, c.R_RATIO);

        c.PRINT_FLAG = d.integer(d.ask(Msg::PrintQuestion), PRINT_COLUMNS, true);
        d.show(print_text(c.PRINT_FLAG));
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

bool typed_name_fits(std::string_view line) {
    const std::string_view word = line.substr(0, line.find(' '));
    return word.substr(0, word.find('.')).size() <= static_cast<size_t>(DATA_NAME_LENGTH);
}

void NAME_FILES(RecordSink& out, LineSource& in, FileNames& names, Language language) {
    for (;;) {
        WRITE_RECORD(out, {say(language, Msg::NamePrompt)});
        const std::string line = in.read_line(Awaits::Name);
        // A longer name would be cut to six columns and name another recording.
        if (!typed_name_fits(line)) {
            WRITE_RECORD(out, {say(language, Msg::NameTooLong)});
            continue;
        }
        read_fixed_text(line, names.DATA_NAME);
        if (FORM_NAMES(names)) return;
        WRITE_RECORD(out, {say(language, Msg::NameCharacter)});
    }
}

}  // namespace atmap::control
