#include "app/batch_outputs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <thread>

#include "common/error.hpp"

namespace atmap::app {

namespace {

namespace fs = std::filesystem;

// A path as one file is known, whether or not it exists yet.
fs::path identity(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::absolute(p) : c;
}

// The device and inode of an existing file: two names of one file (a hard
// link, a bind mount) have the same.
std::optional<std::pair<dev_t, ino_t>> inode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// A path's identity and its inode, taken once for comparing with many.
struct Known {
    fs::path identity;
    std::optional<std::pair<dev_t, ino_t>> inode;
    bool same_file(const Known& other) const {
        return identity == other.identity || (inode && inode == other.inode);
    }
};

// Memory a worker may take: its program state, and with charts the chart
// windows' surfaces and a chart page's images.
constexpr unsigned long long WORKER_BYTES = 32ull << 20;
constexpr unsigned long long CHARTING_WORKER_BYTES = 96ull << 20;
constexpr int WORKERS_PER_CORE = 4;  // beyond this, more workers only wait on one another

}  // namespace

fs::path PathIdentities::of(const fs::path& p) {
    const fs::path leaf = p.filename();
    std::error_code ec;
    if (leaf.empty() || leaf == "." || leaf == ".." || fs::is_symlink(fs::symlink_status(p, ec))) return identity(p);
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    auto it = folders_.find(folder.native());
    if (it == folders_.end()) it = folders_.emplace(folder.native(), identity(folder)).first;
    return it->second / leaf;
}

std::string output_conflict(const BatchCommand& command, const std::vector<std::string>& files) {
    struct Named {
        std::string option;
        fs::path path;
    };
    std::vector<Named> tables;
    if (!command.table.empty()) tables.push_back({"--table", command.table});
    if (!command.summary.empty()) tables.push_back({"--summary", command.summary});
    if (!command.mat.empty()) tables.push_back({"--mat", command.mat});
    if (tables.empty()) return {};
    std::vector<Named> extra_inputs;
    if (!command.channels.empty()) extra_inputs.push_back({"--channels", command.channels});
    if (!command.layout.empty()) extra_inputs.push_back({"--layout", command.layout});

    // The few tables are compared with each input and output as it comes,
    // nothing kept of those: a run may name thousands of recordings, and what
    // a batch's checks leave in the heap stays with it to the end.
    PathIdentities ids;
    const auto known = [&](const fs::path& p) { return Known{ids.of(p), inode_of(p)}; };
    struct Table {
        Known known;
        std::optional<std::string> overwrites;  // the first input it is, as given
        bool is_output = false;
    };
    std::vector<Table> checked;
    for (const Named& table : tables) checked.push_back({known(table.path), std::nullopt});
    const auto input = [&](const std::string& option, const fs::path& path) {
        const Known k = known(path);
        for (Table& t : checked)
            if (!t.overwrites && t.known.same_file(k)) t.overwrites = option + " " + path.string();
    };
    for (const std::string& f : files) input("the recording", f);
    for (const Named& in : extra_inputs) input(in.option, in.path);
    const auto output = [&](const fs::path& p) {
        const fs::path id = ids.of(p);
        for (Table& t : checked)
            if (id == t.known.identity) t.is_output = true;
    };
    // The chart pages are outputs only when charts are drawn.
    const bool charts = command.settings.conditions.PRINT_FLAG == 1;
    for (const std::string& f : files) {
        const batch::OutputNames n = batch::output_names(f, command.settings.out_dir, charts);
        output(n.at_file);
        output(n.log_file);
        for (const fs::path& image : n.images)
            if (!image.empty()) output(image);
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        const Named& table = tables[t];
        const std::string says = table.option + " " + table.path.string();
        if (checked[t].overwrites) return says + " would overwrite " + *checked[t].overwrites;
        std::error_code ec;
        if (table.path.extension() == ".dat" && fs::exists(table.path, ec))
            return says + " would overwrite a recording";
        if (checked[t].is_output) return says + " is also an output of a recording of this run";
        for (size_t u = 0; u < t; ++u)
            if (checked[t].known.same_file(checked[u].known)) return says + " is also " + tables[u].option;
    }
    return {};
}

OutputLocks::OutputLocks(const BatchCommand& command, const std::vector<std::string>& files) {
    PathIdentities ids;
    std::set<fs::path> folders;
    for (const std::string& f : files) folders.insert(ids.of(batch::output_names(f, command.settings.out_dir, false).at_file).parent_path());
    for (const fs::path& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;  // a missing folder fails its recordings, each with its cause
        fds_.push_back(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            throw IoError("cannot write into " + folder.string(),
                          err == EWOULDBLOCK ? "another atmap batch is writing there" : std::strerror(err));
        }
    }
}

OutputLocks::~OutputLocks() {
    for (const int fd : fds_) ::close(fd);
}

int worker_count(int requested, size_t recordings, bool charts, std::string& note) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    const unsigned long long available =
        pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page) : 0;
    const unsigned long long by_memory = available / (charts ? CHARTING_WORKER_BYTES : WORKER_BYTES);
    const unsigned long long limit = std::max<unsigned long long>(
        1, std::min<unsigned long long>(static_cast<unsigned long long>(cores) * WORKERS_PER_CORE,
                                        available ? by_memory : cores));
    const unsigned long long wanted = requested > 0 ? static_cast<unsigned long long>(requested) : cores;
    if (requested > 0 && wanted > limit)
        note = "--jobs " + std::to_string(wanted) + " lowered to " + std::to_string(limit) + " (" +
               std::to_string(cores) + " cores, " + std::to_string(available >> 20) + " MB of memory free)";
    const unsigned long long n = std::min({wanted, limit, static_cast<unsigned long long>(std::max<size_t>(recordings, 1))});
    return static_cast<int>(n);
}

}  // namespace atmap::app
