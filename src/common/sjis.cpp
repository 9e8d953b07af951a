// Conversions through glibc iconv. One conversion descriptor per direction
// and thread: texts are converted often (every menu) and opening iconv is
// the costly part.
#include "common/sjis.hpp"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace atmap {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in; an unconvertible or invalid input unit is replaced by
    // `replacement` and skipped (skip = its byte length as far as known).
    std::string run(std::string_view in, std::string_view replacement, bool utf8_input) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(in.size() * 2 + 4);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char buf[256];
        while (src_left > 0) {
            char* dst = buf;
            size_t dst_left = sizeof buf;
            size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: replace one input character.
            out.append(replacement);
            size_t skip = 1;
            if (utf8_input) {
                auto b = static_cast<unsigned char>(*src);
                skip = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            } else if (is_sjis_lead(static_cast<unsigned char>(*src))) {
                skip = 2;
            }
            if (skip > src_left) skip = src_left;
            src += skip;
            src_left -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string to_sjis(std::string_view utf8) {
    thread_local Converter conv("CP932", "UTF-8");
    return conv.run(utf8, "?", true);
}

std::string to_utf8(std::string_view sjis) {
    thread_local Converter conv("UTF-8", "CP932");
    return conv.run(sjis, "\xEF\xBF\xBD", false);
}

}  // namespace atmap
