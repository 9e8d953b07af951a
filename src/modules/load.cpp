/*
 * Finds a module beside the running program or in the module folder relative to it, opens it,
 * calls its entry symbol and compares the returned stamp's version and table size with this
 * build's. Each candidate that exists but fails adds its reason, and the thrown IoError carries
 * them all, or names where it looked when no candidate existed.
 */
#include "modules/load.hpp"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/error.hpp"
#include "modules/entries.hpp"

namespace atmap::modules {

const void* load_module(const char* file, const char* symbol, size_t table_size) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Never the working folder: code is loaded only from where the program is installed.
    if (ec) throw IoError(std::string("the module ") + file, "the program's own folder is unknown: " + ec.message());
    const fs::path here = self.parent_path();
    std::string reasons;
    for (const fs::path& candidate : {here / file, here / ATMAP_MODULE_DIR / file}) {
        // A missing candidate adds no reason, so an empty reasons string later means neither path
        // existed.
        if (!fs::exists(candidate, ec)) continue;
        // RTLD_NOW resolves every symbol while loading, so a missing library surfaces here rather
        // than at a later call.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            reasons += std::string("; ") + (why ? why : "cannot be loaded");
            continue;
        }
        using Entry = const void* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, symbol));
        const auto* stamp = entry ? static_cast<const Stamp*>(entry()) : nullptr;
        if (!stamp || std::strcmp(stamp->version, VERSION) != 0 || stamp->table_size != table_size) {
            reasons += "; " + candidate.string() + " is of another build";
            continue;
        }
        return stamp;
    }
    throw IoError(std::string("the module ") + file,
                  reasons.empty() ? "not found beside the program nor in " +
                                        (here / ATMAP_MODULE_DIR).lexically_normal().string()
                                  : "cannot be loaded" + reasons);
}

}  // namespace atmap::modules
