// The EDF/BDF header check and the channel map's parser on any bytes: each
// ends with a result or an IoError whose message holds no raw control byte,
// and a header it accepts fits the file (the header and the records it
// claims are all there).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "formats/channel_map.hpp"
#include "formats/edf_header.hpp"

namespace {

void check_message(const atmap::IoError& e) {
    for (char c : std::string_view(e.reason()))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto length = static_cast<long long>(size);
    try {
        const atmap::formats::EdfLayout layout = atmap::formats::check_edf_header(bytes, length, "f.edf");
        if (layout.signals < 1 || layout.signals > atmap::formats::EDF_MAX_SIGNALS) std::abort();
        if (layout.header_bytes > length || layout.record_bytes < 1) std::abort();
        if (layout.records != -1 && (layout.records < 1 || layout.records > (length - layout.header_bytes) /
                                                                              layout.record_bytes))
            std::abort();
    } catch (const atmap::IoError& e) {
        check_message(e);
    }
    try {
        (void)atmap::formats::parse_channel_map(bytes, "m.csv");
    } catch (const atmap::IoError& e) {
        check_message(e);
    }
    return 0;
}
