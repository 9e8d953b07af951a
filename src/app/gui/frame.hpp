// The frame window: one child window per platform window, each showing the
// last copy of its surface 1:1 in a scroll area. The frame owns the line
// being typed (shown over the reading window until the program's own echo
// replaces it), routes keys to the window that reads and presses to the
// window that waits for one, and offers the menus a desktop user expects.
// GUI thread only; the program's thread reaches it through queued calls.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <map>
#include <vector>

#include "app/gui/bridge.hpp"
#include "app/gui/guides.hpp"
#include "app/gui/beat_editor.hpp"
#include "app/gui/layout.hpp"
#include "app/gui/map_window.hpp"
#include "app/gui/surface_view.hpp"
#include "display/charts.hpp"
#include "analysis/beat_record.hpp"
#include "conditioning/bad_leads.hpp"
#include "conditioning/condition.hpp"
#include "maps/layout.hpp"
#include "maps/summary.hpp"

#include <functional>

class QAction;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMouseEvent;

namespace atmap::gui {

// The analysis as the Analysis menu sets it: conditioning applies to the
// recording as it is read, the rest to each computation's beats.
struct AnalysisChoice {
    conditioning::Options conditioning;
    bool detect_bad = false;
    bool recovery = false;
    conditioning::Places places = conditioning::grid_places();  // the layout's, for the bad leads' neighbours
};

class Frame : public QMainWindow {
    Q_OBJECT
public:
    Frame(Bridge& bridge, QString data_folder);

    // ---- from the program's thread (queued) ----
    void show_picture(int unit, const QString& caption, const QImage& image, bool crosshair);
    void remove_window(int unit);
    void focus_window(int unit);
    void begin_read(int unit, QPoint text_position, QRgb text_colour, QRgb background,
                    Awaits awaited = Awaits::Line);
    // The read ended without the operator (a name typed for an opened recording).
    void end_read();
    void begin_press(int unit);
    void run_finished(bool failed, const QString& message);
    // An output file the run goes on without: a message box that does not stop the run.
    void output_failed(const QString& message);
    void add_message(const QString& line);
    void computed(int candidates, int matched, float corr_min);
    void show_guide(const HomeGuide& guide, bool awaiting_press);

    // ---- File > Open, and atmap PATH/NAME.dat: false (and a message) when refused ----
    bool open_recording(const QString& path);
    // ---- the toolbar and the single keys: the letter and Enter, when it answers what is asked ----
    bool answer(QChar letter);
    // A computation's beats, and where their tiles are on the chart pages:
    // the Map window shows their median map.
    void show_beats(const QString& recording, std::vector<analysis::BeatRecord> beats,
                    std::vector<display::ChartTile> tiles);
    // A notice of the program (a recording longer than needed), in a box that does not block.
    void show_notice(const QString& message);
    // The recording has been read (conditioned as `conditioning` says): its conditions are fixed.
    void recording_read(const conditioning::Options& conditioning);

    // ---- from the views ----
    void type_key(QKeyEvent* e);
    void type_text(const QString& text);
    void press(int unit, QMouseEvent* e);

    // ---- state, for the menus and the tests ----
    int reading_unit() const { return reading_unit_; }
    int press_unit() const { return press_unit_; }
    bool run_over() const { return run_over_; }
    bool run_failed() const { return run_failed_; }
    Awaits awaited() const { return awaited_; }
    bool unsaved_results() const { return unsaved_; }
    QString messages() const;
    QAction* action(const QString& name) const;  // by objectName, for the tests
    bool guides_shown() const;  // the guides are drawn over the command window now
    const HomeGuide& guide() const { return guide_; }
    bool guide_awaits_press() const { return guide_press_; }
    bool fit_to_window() const;
    // The candidate a click at surface x would pick, 0 for none.
    int candidate_at(int x) const;
    QString status_text() const;
    // Writes the picture of a unit's window as a PNG file; false on failure.
    bool save_picture(int unit, const QString& path) const;
    SurfaceView* view(int unit) const;
    QMdiSubWindow* subwindow(int unit) const;
    QMdiArea* area() const { return area_; }
    // Places the frame on the screen: the whole available area.
    void place_on_screen();
    // The Map window shows the median map (beat 0) or beat b's map.
    void show_map(int beat);
    // The recording the beats are measured in, for the beat editor's traces.
    void set_recording(const RecordingState* recording) { recording_ = recording; }
    // The beat editor at beat b (1-based; 0: the one the Map window shows), made on first use.
    BeatEditor* edit_beat(int beat = 0);
    BeatEditor* editor() const { return editor_; }
    // Where the corrections of the computed recording are kept.
    QString sidecar_path() const;

    // ---- the Analysis and Map menus ----
    const AnalysisChoice& analysis_choice() const { return analysis_; }
    // Hears every change of the choice (the session, for the program's thread).
    void set_analysis_listener(std::function<void(const AnalysisChoice&)> listener);
    // What the Map window shows; false when the beats have no such measure.
    bool set_measure(maps::Measure measure);
    maps::Measure measure() const { return map_.measure(); }
    // The electrode layout of the Map window, the editor's traces and the bad leads' neighbours.
    void set_layout(const maps::Layout& layout);
    // A layout file; false (and a message) when it cannot be read.
    bool load_layout(const QString& path);

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Child {
        QMdiSubWindow* sub = nullptr;
        SurfaceView* view = nullptr;
    };

    Child& create_child(int unit, const QString& caption, QSize surface);
    void place_child(int unit, QMdiSubWindow* sub);
    void activate(int unit);
    // A message box that leaves the run going.
    void show_box(QMessageBox::Icon icon, const QString& text);
    void show_pending();
    void set_status();
    void save_active_picture();
    void fill_window_menu();
    void about();
    void update_actions();
    void deliver(const QString& text);
    void echo_answer(const QString& text);
    void arrange_pages();
    QString title_for(int unit, const QString& caption) const;

    Bridge& bridge_;
    QString data_folder_;
    QMdiArea* area_ = nullptr;
    QMenu* window_menu_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* compute_status_ = nullptr;
    QPlainTextEdit* messages_ = nullptr;
    QAction* guides_action_ = nullptr;
    QAction* fit_action_ = nullptr;
    std::map<QChar, QAction*> letter_actions_;
    Awaits awaited_ = Awaits::Line;
    bool unsaved_ = false;
    HomeGuide guide_;
    bool guide_valid_ = false;
    bool guide_press_ = false;
    std::map<int, Child> children_;
    int charts_placed_ = 0;

    int reading_unit_ = NO_UNIT;
    TypedLine pending_;
    int press_unit_ = NO_UNIT;

    MapWindow map_;
    int map_beat_ = 0;  // what the Map window shows: 0 the median, else the beat
    QString beats_recording_;
    std::vector<analysis::BeatRecord> automatic_beats_;
    std::vector<display::ChartTile> tiles_;
    const RecordingState* recording_ = nullptr;
    BeatEditor* editor_ = nullptr;
    void refresh_maps();
    void make_editor();
    void analysis_changed();
    void update_measure_actions();

    AnalysisChoice analysis_;
    std::function<void(const AnalysisChoice&)> analysis_listener_;
    maps::Layout layout_ = maps::default_layout();
    QLabel* conditions_status_ = nullptr;
    std::vector<QAction*> conditioning_actions_;  // fixed once the recording is read
    std::map<maps::Measure, QAction*> measure_actions_;

    bool run_over_ = false;
    bool run_failed_ = false;
    bool close_requested_ = false;
};

}  // namespace atmap::gui
