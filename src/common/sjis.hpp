// Shift-JIS (code page 932) at the edges: operator texts are held and
// written as Shift-JIS bytes, while the source keeps them readable as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace atmap {

// UTF-8 to Shift-JIS. A character with no Shift-JIS form becomes '?'.
std::string to_sjis(std::string_view utf8);

// Shift-JIS to UTF-8. A byte sequence that is not Shift-JIS becomes U+FFFD.
std::string to_utf8(std::string_view sjis);

// A program text written in UTF-8 in the source, as Shift-JIS bytes.
inline std::string jp(std::string_view utf8) { return to_sjis(utf8); }

// True when byte b starts a double-byte Shift-JIS character.
inline bool is_sjis_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace atmap
