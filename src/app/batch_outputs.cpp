#include "app/batch_outputs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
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

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return identity(a) == identity(b);
}

// Memory a worker may take: its program state, and with charts the chart
// windows' surfaces and a chart page's images.
constexpr unsigned long long WORKER_BYTES = 32ull << 20;
constexpr unsigned long long CHARTING_WORKER_BYTES = 96ull << 20;
constexpr int WORKERS_PER_CORE = 4;  // beyond this, more workers only wait on one another

}  // namespace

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
    std::set<std::string> outputs;
    for (const fs::path& f : files) {
        const batch::OutputNames n = batch::output_names(f, command.settings.out_dir);
        outputs.insert(identity(n.at_file).native());
        outputs.insert(identity(n.log_file).native());
        for (const fs::path& image : n.images) outputs.insert(identity(image).native());
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        const Named& table = tables[t];
        const std::string says = table.option + " " + table.path.string();
        for (const Named& in : inputs)
            if (same_file(table.path, in.path)) return says + " would overwrite " + in.option + " " + in.path.string();
        std::error_code ec;
        if (table.path.extension() == ".dat" && fs::exists(table.path, ec))
            return says + " would overwrite a recording";
        if (outputs.count(identity(table.path).native())) return says + " is also an output of a recording of this run";
        for (size_t u = 0; u < t; ++u)
            if (same_file(table.path, tables[u].path)) return says + " is also " + tables[u].option;
    }
    return {};
}

OutputLocks::OutputLocks(const BatchCommand& command, const std::vector<fs::path>& files) {
    std::set<fs::path> folders;
    for (const fs::path& f : files) folders.insert(identity(batch::output_names(f, command.settings.out_dir).at_file).parent_path());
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
