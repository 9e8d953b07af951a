// One run in the desktop front end: the program-wide storage, the platform
// whose operator is the GUI, the frame, and the program's thread that runs
// the whole program while the GUI thread paints and takes input.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/gui/bridge.hpp"
#include "app/gui/frame.hpp"
#include "common/state.hpp"
#include "platform/platform.hpp"

namespace atmap::gui {

class GuiSession {
public:
    // Drives as given on the command line (letter, host folder).
    explicit GuiSession(const std::vector<std::pair<char, std::string>>& drives,
                        Language language = Language::Japanese, const std::string& data_folder = {});
    // Ends the input and waits for the program's thread.
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    Frame& frame() { return *frame_; }
    // Starts the program's thread; the frame should be shown first.
    void start();
    // True once the run has stopped on an input/output error.
    bool failed() const { return failed_.load(); }
    // True once an output file was reported missing while the run went on.
    bool output_missing() const { return bridge_.output_missing(); }

private:
    void run();
    // After a computation: hands the new beat table to the frame's Map window.
    void publish_beats();
    // The recording just read, conditioned as the frame's Analysis menu says.
    void condition(RecordingState& rec);
    AnalysisChoice choice() const;

    Bridge bridge_;
    // Before the frame, so that they outlive it: the frame's listener writes them.
    mutable std::mutex choice_mutex_;
    AnalysisChoice choice_;  // the frame's, copied for the program's thread
    std::unique_ptr<ProgramState> state_;
    platform::Platform platform_;
    std::unique_ptr<Frame> frame_;
    std::thread program_;
    std::atomic<bool> failed_{false};
    std::vector<int32_t> published_;  // the computation last handed to the frame (program thread)

    // Program thread: the samples as recorded, kept when conditioned (the
    // bad-lead detection looks at both), and the conditioning applied.
    std::unique_ptr<RecordingState> raw_;
    conditioning::Options conditioned_;
    std::optional<conditioning::BadLeads> bad_;
    conditioning::Places bad_places_{};
};

}  // namespace atmap::gui
