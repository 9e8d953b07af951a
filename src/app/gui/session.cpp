// The program's thread of the desktop front end and the entry point that
// main() calls for the GUI mode.
#include "app/gui/session.hpp"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <exception>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "app/gui/gui.hpp"
#include "app/gui/japanese.hpp"
#include "app/gui/script_player.hpp"
#include "app/options.hpp"
#include "common/answers.hpp"
#include "common/error.hpp"
#include "common/records.hpp"
#include "common/sjis.hpp"
#include "common/version.hpp"
#include "control/flow.hpp"
#include "display/charts.hpp"
#include "analysis/beat_record.hpp"

namespace atmap::gui {

// Maps the drive letters and the data folder, shows the data folder's absolute, normalised path in
// the frame, and ties the bridge to the frame, windows, drives and state.
GuiSession::GuiSession(const std::vector<std::pair<char, std::string>>& drives, Language language,
                       const std::string& data_folder)
    : state_(make_state()), platform_(bridge_) {
    state_->language = language;
    for (const auto& [letter, folder] : drives) platform_.drives.map(letter, folder);
    if (!data_folder.empty()) platform_.drives.map_data_folder(data_folder);
    std::error_code ec;
    // If the absolute path cannot be formed, the folder is shown as given.
    std::filesystem::path d = std::filesystem::absolute(platform_.drives.data_folder(), ec);
    if (ec) d = platform_.drives.data_folder();
    frame_ = std::make_unique<Frame>(bridge_, QString::fromStdString(d.lexically_normal().string()));
    bridge_.attach(*frame_, platform_.windows, platform_.drives, *state_);
    frame_->set_recording(&state_->recording);
    // publish_beats becomes the bridge's before-wait hook.
    bridge_.set_before_wait([this] { publish_beats(); });
    // The choice is stored under the mutex because choice() reads it for condition and
    // publish_beats. The refresh then lets publish_beats see the changed key.
    frame_->set_analysis_listener([this](const AnalysisChoice& c) {
        {
            std::lock_guard lock(choice_mutex_);
            choice_ = c;
        }
        bridge_.request_refresh();  // the beats shown follow the new choice
    });
    platform_.windows.add_observer(&bridge_);
}

// Returns a copy taken under the lock, so the caller works on one consistent choice.
AnalysisChoice GuiSession::choice() const {
    std::lock_guard lock(choice_mutex_);
    return choice_;
}

// When any conditioning is chosen, the unfiltered recording is kept in raw_ before filtering in
// place, so bad-lead detection can compare the two. Otherwise raw_ and conditioned_ keep their
// earlier values.
void GuiSession::condition(RecordingState& rec) {
    const AnalysisChoice c = choice();
    if (c.conditioning.any()) {
        raw_ = std::make_unique<RecordingState>(rec);
        conditioning::condition(rec, c.conditioning);
        conditioned_ = c.conditioning;
    }
    Frame* frame = frame_.get();
    QMetaObject::invokeMethod(
        frame, [frame, done = conditioned_] { frame->recording_read(done); }, Qt::QueuedConnection);
}

namespace {

// None gives LeadFlag::None, though publish_beats calls this only for leads with a cause.
analysis::LeadFlag bad_flag(conditioning::BadCause cause) {
    switch (cause) {
        case conditioning::BadCause::Flat: return analysis::LeadFlag::BadFlat;
        case conditioning::BadCause::Saturated: return analysis::LeadFlag::BadSaturated;
        case conditioning::BadCause::Hum: return analysis::LeadFlag::BadHum;
        case conditioning::BadCause::Noisy: return analysis::LeadFlag::BadNoisy;
        case conditioning::BadCause::Unlike: return analysis::LeadFlag::BadUnlike;
        case conditioning::BadCause::None: break;
    }
    return analysis::LeadFlag::None;
}

// Compares x, y and panel of each place of `a` with the place at the same position in `b`.
bool same_places(const conditioning::Places& a, const conditioning::Places& b) {
    return std::equal(a.begin(), a.end(), b.begin(), [](const conditioning::Place& x, const conditioning::Place& y) {
        return x.x == y.x && x.y == y.y && x.panel == y.panel;
    });
}

}  // namespace

void GuiSession::publish_beats() {
    const ActivationState& act = state_->activation;
    const DisplayState& d = state_->display;
    const AnalysisChoice c = choice();
    // A computation is told by its beats and where its last tile went (the
    // same beats computed again are charted anew further on), and the
    // frame's choices by what they change.
    std::vector<int32_t> key(act.BEAT_TIMES.data(), act.BEAT_TIMES.data() + act.BEAT_COUNT);
    // Without beats nothing is published, and published_ keeps its earlier key.
    if (key.empty()) return;
    // The booleans enter the key as 0 or 1.
    key.insert(key.end(), {d.CHART_UNIT, d.OFF_X, d.OFF_Y, c.recovery, c.detect_bad});
    // Place coordinates are rounded to thousandths, so a moved electrode changes the key: x =
    // 0.1234 gives 123.
    if (c.detect_bad)
        for (const conditioning::Place& p : c.places)
            key.insert(key.end(), {static_cast<int32_t>(std::lround(p.x * 1000)), static_cast<int32_t>(std::lround(p.y * 1000)), p.panel});
    // An unchanged key means the frame already shows these beats.
    if (key == published_) return;
    published_ = key;
    const std::string recording = to_utf8(trimmed(state_->names.DATA_NAME));
    auto beats = analysis::beat_records(state_->recording, act, recording, activation::TROUGH_HALF_WIDTH, c.recovery);
    if (c.detect_bad) {
        // Found once per recording and layout: the samples do not change after they are read.
        if (!bad_ || !same_places(bad_places_, c.places)) {
            // Without conditioning, raw_ is empty and the same recording is passed as both the raw
            // and the conditioned signal.
            bad_ = conditioning::detect_bad(raw_ ? *raw_ : state_->recording, state_->recording,
                                            c.places, conditioned_.mains);
            bad_places_ = c.places;
        }
        // A bad lead's flag replaces that lead's flag in every beat. Leads found good keep theirs.
        for (analysis::BeatRecord& b : beats)
            for (size_t j = 0; j < b.flags.size(); ++j)
                if ((*bad_)[j] != conditioning::BadCause::None) b.flags[j] = bad_flag((*bad_)[j]);
    }
    // Tiles are known only when PRINT_FLAG is 1. An empty list makes every chart click find no
    // beat.
    auto tiles = state_->CONDITIONS.PRINT_FLAG == 1 ? display::last_tiles(state_->display, act.BEAT_COUNT)
                                                    : std::vector<display::ChartTile>{};
    Frame* frame = frame_.get();
    // Queued, so show_beats runs on the frame's thread. The beats and tiles are moved into the
    // call.
    QMetaObject::invokeMethod(
        frame, [frame, recording, beats = std::move(beats), tiles = std::move(tiles)]() mutable {
            frame->show_beats(QString::fromStdString(recording), std::move(beats), std::move(tiles));
        },
        Qt::QueuedConnection);
}

// Input is ended before joining, so a program thread waiting for a line can finish; otherwise join
// could wait forever.
GuiSession::~GuiSession() {
    bridge_.end_input();
    if (program_.joinable()) program_.join();
}

// The main window is shown before the program thread starts writing into it.
void GuiSession::start() {
    bridge_.show(platform_.windows.main_window());
    program_ = std::thread([this] { run(); });
}

// Every exception is caught here, so none leaves the thread, and the outcome is always reported to
// the frame.
void GuiSession::run() {
    bool failed = false;
    std::string message;
    try {
        control::RUN_PROGRAM(
            *state_, platform_,
            [this](const control::ComputeSummary& s) { bridge_.computed(s.candidates, s.matched, s.corr_min); },
            [this](RecordingState& rec) { condition(rec); });
    } catch (const platform::EndOfInput&) {
        // The operator closed the frame: the run has gone through its end.
    } catch (const IoError& e) {
        failed = true;
        message = e.what();  // reports are UTF-8, window texts Shift-JIS
        // The report stays readable in the main window, as in a console.
        try {
            // Writing the report may fail again, and that failure is swallowed so the result is
            // still posted.
            WRITE_RECORD(platform_.windows.main_window(), {to_sjis(message)});
        } catch (...) {
        }
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    } catch (...) {
        failed = true;
        message = "unexpected failure";
    }
    // Stored before posting, so failed() is already set when the frame learns the run is over.
    failed_.store(failed);
    bridge_.flush();
    bridge_.post_finished(failed, message);
}

}  // namespace atmap::gui

namespace atmap::app {

// Exit status is 1 when the run failed, 4 when some output is missing, otherwise 0.
int run_gui(int argc, char** argv, const Options& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("atmap"));
    QApplication::setApplicationVersion(QString::fromLatin1(VERSION));
    // Installed before the session builds the frame, so its windows get Japanese texts.
    if (options.language == Language::Japanese) gui::install_japanese_texts(app);
    gui::GuiSession session(options.drives, options.language, options.data_folder);
    if (!options.recording.empty()) session.frame().open_recording(QString::fromStdString(options.recording));
    session.frame().place_on_screen();
    session.start();
    // Demonstrations and screenshots play a script into the frame.
    std::unique_ptr<gui::ScriptPlayer> player;
    // Without the variable, or if the file cannot be opened, no script plays and nothing is
    // reported.
    if (const QString script = qEnvironmentVariable("ATMAP_GUI_SCRIPT"); !script.isEmpty()) {
        QFile f(script);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            player = std::make_unique<gui::ScriptPlayer>(session.frame(), QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')));
    }
    // Returns when the frame is closed. When the function returns, the session's destructor ends
    // input and joins the program thread.
    QApplication::exec();
    if (session.failed()) return 1;
    return session.output_missing() ? 4 : 0;
}

}  // namespace atmap::app
