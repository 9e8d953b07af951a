// The program's thread of the desktop front end and the entry point that
// main() calls for the GUI mode.
#include "app/gui/session.hpp"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <exception>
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

GuiSession::GuiSession(const std::vector<std::pair<char, std::string>>& drives, Language language,
                       const std::string& data_folder)
    : state_(make_state()), platform_(bridge_) {
    state_->language = language;
    for (const auto& [letter, folder] : drives) platform_.drives.map(letter, folder);
    if (!data_folder.empty()) platform_.drives.map_data_folder(data_folder);
    std::error_code ec;
    std::filesystem::path d = std::filesystem::absolute(platform_.drives.data_folder(), ec);
    if (ec) d = platform_.drives.data_folder();
    frame_ = std::make_unique<Frame>(bridge_, QString::fromStdString(d.lexically_normal().string()));
    bridge_.attach(*frame_, platform_.windows, platform_.drives, *state_);
    frame_->set_recording(&state_->recording);
    bridge_.set_before_wait([this] { publish_beats(); });
    platform_.windows.add_observer(&bridge_);
}

void GuiSession::publish_beats() {
    const ActivationState& act = state_->activation;
    const DisplayState& d = state_->display;
    // A computation is told by its beats and where its last tile went (the
    // same beats computed again are charted anew further on).
    std::vector<int32_t> key(act.BEAT_TIMES.data(), act.BEAT_TIMES.data() + act.BEAT_COUNT);
    if (key.empty()) return;
    key.insert(key.end(), {d.CHART_UNIT, d.OFF_X, d.OFF_Y});
    if (key == published_) return;
    published_ = key;
    const std::string recording = to_utf8(trimmed(state_->names.DATA_NAME));
    auto beats = analysis::beat_records(state_->recording, act, recording);
    auto tiles = state_->CONDITIONS.PRINT_FLAG == 1 ? display::last_tiles(state_->display, act.BEAT_COUNT)
                                                    : std::vector<display::ChartTile>{};
    Frame* frame = frame_.get();
    QMetaObject::invokeMethod(
        frame, [frame, recording, beats = std::move(beats), tiles = std::move(tiles)]() mutable {
            frame->show_beats(QString::fromStdString(recording), std::move(beats), std::move(tiles));
        },
        Qt::QueuedConnection);
}

GuiSession::~GuiSession() {
    bridge_.end_input();
    if (program_.joinable()) program_.join();
}

void GuiSession::start() {
    bridge_.show(platform_.windows.main_window());
    program_ = std::thread([this] { run(); });
}

void GuiSession::run() {
    bool failed = false;
    std::string message;
    try {
        control::RUN_PROGRAM(*state_, platform_, [this](const control::ComputeSummary& s) {
            bridge_.computed(s.candidates, s.matched, s.corr_min);
        });
    } catch (const platform::EndOfInput&) {
        // The operator closed the frame: the run has gone through its end.
    } catch (const IoError& e) {
        failed = true;
        message = e.what();  // reports are UTF-8, window texts Shift-JIS
        // The report stays readable in the main window, as in a console.
        try {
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
    failed_.store(failed);
    bridge_.flush();
    bridge_.post_finished(failed, message);
}

}  // namespace atmap::gui

namespace atmap::app {

int run_gui(int argc, char** argv, const Options& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("atmap"));
    QApplication::setApplicationVersion(QString::fromLatin1(VERSION));
    if (options.language == Language::Japanese) gui::install_japanese_texts(app);
    gui::GuiSession session(options.drives, options.language, options.data_folder);
    if (!options.recording.empty()) session.frame().open_recording(QString::fromStdString(options.recording));
    session.frame().place_on_screen();
    session.start();
    // Demonstrations and screenshots play a script into the frame.
    std::unique_ptr<gui::ScriptPlayer> player;
    if (const QString script = qEnvironmentVariable("ATMAP_GUI_SCRIPT"); !script.isEmpty()) {
        QFile f(script);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            player = std::make_unique<gui::ScriptPlayer>(session.frame(), QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')));
    }
    QApplication::exec();
    if (session.failed()) return 1;
    return session.output_missing() ? 4 : 0;
}

}  // namespace atmap::app
