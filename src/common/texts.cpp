// Catalogue look-up: the entry, its "{}" filled in UTF-8 (a Shift-JIS trail
// byte may be '{'), then converted for the window.
#include "common/texts.hpp"

#include "common/sjis.hpp"

namespace atmap {
namespace {

constexpr bool in_order() {
    for (size_t i = 0; i < CATALOGUE.size(); ++i)
        if (static_cast<size_t>(CATALOGUE[i].id) != i) return false;
    return true;
}
static_assert(in_order(), "the catalogue lists its texts in the order of Msg");

}  // namespace

std::string_view catalogue_text(Language language, Msg id) {
    const CatalogueEntry& e = CATALOGUE[static_cast<size_t>(id)];
    return language == Language::English ? e.en : e.ja;
}

std::string say(Language language, Msg id, std::string_view value_utf8) {
    std::string text(catalogue_text(language, id));
    if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value_utf8);
    return to_sjis(text);
}

}  // namespace atmap
