// The fixed-column readers and the y/n words: any line, any column count,
// a value or nothing; the typed real of the dialog's rules ends with a value
// or an IoError whose message holds no raw control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/answers.hpp"
#include "common/error.hpp"
#include "common/fixed_array.hpp"
#include "control/dialog.hpp"

namespace {

void check_message(const atmap::IoError& e) {
    for (char c : std::string_view(e.what()))
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int columns = data[0] % 12 + 1;
    const int decimals = data[1] % 4;
    const std::string_view line(reinterpret_cast<const char*>(data + 2), size - 2);
    (void)atmap::read_fixed_int(line, columns);
    (void)atmap::read_fixed_real(line, columns, decimals);
    (void)atmap::yes_no_word(line);
    try {
        (void)atmap::control::typed_real(line, line);
    } catch (const atmap::IoError& e) {
        check_message(e);
    }
    atmap::FixedText<6> text;
    atmap::read_fixed_text(line, text);
    for (int i = 0; i < 6; ++i)
        if (text.c[i] != (i < static_cast<int>(line.size()) ? line[static_cast<size_t>(i)] : ' ')) std::abort();
    return 0;
}
