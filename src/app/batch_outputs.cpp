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

std::string output_conflict(const BatchCommand& command, const std::vector<fs::path>& files) {
    struct Named {
        std::string option;
        fs::path path;
    };
    std::vector<Named> tables;
    if (!command.table.empty()) tables.push_back({"--table", command.table});
    if (!command.summary.empty()) tables.push_back({"--summary", command.summary});
    if (!command.mat.empty()) tables.push_back({"--mat", command.mat});
    std::vector<Named> inputs;
    for (const fs::path& f : files) inputs.push_back({"the recording", f});
    if (!command.channels.empty()) inputs.push_back({"--channels", command.channels});
    if (!command.layout.empty()) inputs.push_back({"--layout", command.layout});

    // As text: a path keeps each of its components too (about 1 KB a name),
    // and a run may name thousands of recordings.
    PathIdentities ids;
    std::set<std::string> outputs;
    for (const fs::path& f : files) {
        const batch::OutputNames n = batch::output_names(f, command.settings.out_dir);
        outputs.insert(ids.of(n.at_file).native());
        outputs.insert(ids.of(n.log_file).native());
        for (const fs::path& image : n.images) outputs.insert(ids.of(image).native());
    }
    const auto known = [&](const fs::path& p) { return Known{ids.of(p), inode_of(p)}; };
    std::vector<Known> known_inputs;
    for (const Named& in : inputs) known_inputs.push_back(known(in.path));
    std::vector<Known> known_tables;
    for (size_t t = 0; t < tables.size(); ++t) {
        const Named& table = tables[t];
        const Known mine = known(table.path);
        const std::string says = table.option + " " + table.path.string();
        for (size_t i = 0; i < inputs.size(); ++i)
            if (mine.same_file(known_inputs[i]))
                return says + " would overwrite " + inputs[i].option + " " + inputs[i].path.string();
        std::error_code ec;
        if (table.path.extension() == ".dat" && fs::exists(table.path, ec))
            return says + " would overwrite a recording";
        if (outputs.count(mine.identity.native())) return says + " is also an output of a recording of this run";
        for (size_t u = 0; u < t; ++u)
            if (mine.same_file(known_tables[u])) return says + " is also " + tables[u].option;
        known_tables.push_back(mine);
    }
    return {};
}

OutputLocks::OutputLocks(const BatchCommand& command, const std::vector<fs::path>& files) {
    PathIdentities ids;
    std::set<fs::path> folders;
    for (const fs::path& f : files) folders.insert(ids.of(batch::output_names(f, command.settings.out_dir).at_file).parent_path());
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
