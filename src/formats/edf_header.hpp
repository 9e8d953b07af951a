// The header of an EDF or BDF file, checked before BioSig reads it: BioSig
// trusts the header's counts and sizes, and a file that lies about them
// crashes it or keeps it reading for minutes. The check takes the file's
// first bytes and its length, and refuses with a message naming the field.
#pragma once

#include <string>
#include <string_view>

namespace atmap::formats {

constexpr long long EDF_FIXED_HEADER = 256;  // bytes before the signals' headers, and per signal after it
constexpr int EDF_MAX_SIGNALS = 4096;
// What a read through BioSig may need: samples per record at the signals'
// common rate, and that rate in Hz.
constexpr long long EDF_MAX_COMMON_SAMPLES = 10'000'000;
constexpr long long EDF_MAX_RATE = 1'000'000;

struct EdfLayout {
    bool bdf = false;
    int signals = 0;
    long long header_bytes = 0;
    long long record_bytes = 0;  // one data record, every signal's samples
    long long records = 0;       // as the header says; -1 when it does not know
};

// True when the bytes begin as an EDF ("0" and seven blanks) or a BDF (0xFF "BIOSEMI") does.
bool looks_like_edf(std::string_view first_bytes);

// Checks the header of an EDF or BDF file: `head` is the file's first bytes
// (the whole header, where the file holds it), `file_size` its length. The
// counts must parse and agree with one another and with the length; a file
// holding fewer data records than its header says is refused. Throws
// IoError naming `name` and the field.
EdfLayout check_edf_header(std::string_view head, long long file_size, const std::string& name);

}  // namespace atmap::formats
