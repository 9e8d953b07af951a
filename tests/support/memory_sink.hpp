// A record sink that keeps its records in memory, for checking logs and
// file contents line by line or as the bytes a text file would hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/records.hpp"

namespace atmap::test {

class MemorySink : public RecordSink {
public:
    explicit MemorySink(int limit = 80) : limit_(limit) {}
    void put_record(std::string_view line) override { lines.emplace_back(line); }
    int line_limit() const override { return limit_; }

    // The records as a text file holds them: each ended by CR LF.
    std::string bytes() const {
        std::string out;
        for (const auto& l : lines) out += l + "\r\n";
        return out;
    }

    std::vector<std::string> lines;

private:
    int limit_;
};

}  // namespace atmap::test
