// The beat editor: one beat of a computation at a time, its 64 leads as
// small traces of the beat's activation window (-99..100 ms; to 600 ms when
// the beats carry recovery times) placed as the electrode layout places
// them, or listed one under the other, each with its activation instant
// marked (blue where corrected by hand, none where cleared), its recovery
// instant where measured, and its doubtful or bad flag named. The operator
// drags a mark (it follows the mouse, and on release snaps to the steepest
// fall within a few ms unless Shift is held), clears it by a right click,
// restores the automatic one by a Ctrl-click, excludes the whole beat, undoes
// and redoes; the corrections are saved in the recording's sidecar file
// (analysis/edits.hpp), never in its classic files, and are not dropped
// without asking.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "analysis/beat_record.hpp"
#include "analysis/edits.hpp"
#include "common/state.hpp"
#include "maps/layout.hpp"

#include <QRect>
#include <array>

class QAction;
class QLabel;
class QScrollArea;

namespace atmap::gui {

// The corrections of one computation's beats, with their history.
class Corrections {
public:
    // A computation's beats (their automatic values) and the corrections already kept.
    void set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic,
                   std::vector<analysis::Edit> kept);
    // The same recording computed again: its corrections and their history stay.
    void replace_beats(std::vector<analysis::BeatRecord> automatic);
    int beat_count() const { return static_cast<int>(automatic_.size()); }
    const std::string& recording() const { return recording_; }
    const std::vector<analysis::Edit>& edits() const { return edits_; }
    // Beat i (0-based) with its corrections, excluded or not.
    analysis::BeatRecord shown(int i) const;
    const analysis::BeatRecord& automatic(int i) const { return automatic_[static_cast<size_t>(i)]; }
    bool excluded(int i) const;

    void move(int i, int lead, double ms);
    void clear(int i, int lead);
    void restore(int i, int lead);
    void set_excluded(int i, bool excluded);
    bool undo();
    bool redo();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // Corrections made since the last save (or since they were read).
    bool unsaved() const;
    void mark_saved() { saved_ = edits_; }
    // Back to what was last saved, as one step that can be undone.
    void revert();

private:
    // Replaces (or with nothing, removes) the row of beat i's lead (0: the beat) as one step.
    void set_row(int i, int lead, analysis::EditMeasure measure, std::optional<analysis::Edit> row);
    bool step(std::vector<std::vector<analysis::Edit>>& from, std::vector<std::vector<analysis::Edit>>& to);
    // Beat i's lead at `ms`, or with no time.
    void mark(int i, int lead, std::optional<double> ms);

    std::string recording_;
    std::vector<analysis::BeatRecord> automatic_;
    std::vector<analysis::Edit> edits_;
    std::vector<analysis::Edit> saved_;
    std::vector<std::vector<analysis::Edit>> undo_, redo_;
};

// The instant of the lead's steepest fall within SNAP_MS of `ms` (whole ms,
// relative to the beat at row `beat_row`), kept inside the search's positions.
inline constexpr int SNAP_MS = 4;
double steepest_fall_near(const RecordingState& rec, int beat_row, int lead, double ms);

// Where the traces go: as the layout places the electrodes (each panel
// its own block, side by side), or one lead under the other in lead order.
enum class Arrangement { Layout, List };
inline constexpr QSize LAYOUT_CELL{136, 74};
inline constexpr QSize LIST_CELL{880, 84};
inline constexpr int SCALE_H = 18;        // a time scale's labels under a cell
inline constexpr int PANEL_TITLE_H = 16;  // a panel's name over its block
inline constexpr int PANEL_GAP = 24;
inline constexpr int MAX_CELLS_ACROSS = 16;  // a layout's block is squeezed (cells may overlap) beyond this

struct TraceCells {
    std::array<QRect, LEADS> cell;       // index lead - 1
    std::array<bool, LEADS> scale_under{};  // room under the cell for its scale's labels
    std::vector<std::pair<QPoint, QString>> titles;  // panel names, where drawn
    QSize size;                          // of the whole
};

// The cells of the 64 traces. In a layout, one grid step (the least
// distance between two of a panel's electrodes, the larger of its x and y
// parts) is one cell across and one down, y upward on the torso.
TraceCells trace_cells(const maps::Layout& layout, Arrangement arrangement);

class LeadTraces;

class BeatEditor : public QWidget {
    Q_OBJECT
public:
    // `rec` is the recording the beats were measured in: it is loaded before
    // any computation and never written after, so the frame may read it.
    BeatEditor(const RecordingState& rec, QWidget* parent = nullptr);

    Corrections& corrections() { return corrections_; }
    // Beats and kept corrections of a new computation; `sidecar` is where they are saved.
    // A computation of the recording whose corrections are already held keeps
    // them, saved or not; another recording's are read from its sidecar.
    void set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic, const QString& sidecar);
    void set_layout(const maps::Layout& layout);
    void set_arrangement(Arrangement arrangement);
    Arrangement arrangement() const { return arrangement_; }
    void show_beat(int i);
    int beat() const { return beat_; }
    // Where lead L's trace shows the instant `ms`, in the traces' widget.
    QPoint point_of(int lead, double ms) const;
    QWidget* traces() const;
    // The first and last instants the traces show, ms relative to the beat.
    int first_ms() const;
    int last_ms() const;
    // Writes the sidecar file; false (and a message box) on failure.
    bool save();
    // Unsaved corrections: asks whether to save or discard them; false when
    // the operator cancels (or the save fails), true with none left unsaved.
    bool settle_unsaved();
    QAction* action(const QString& name) const;

signals:
    // The corrections of beat i changed (or beat i is shown): its map may be redrawn.
    void changed(int beat);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class LeadTraces;
    void edited();
    void update_actions();
    void fit_size();

    const RecordingState& rec_;
    Corrections corrections_;
    QString sidecar_;
    int beat_ = 0;
    maps::Layout layout_ = maps::default_layout();
    Arrangement arrangement_ = Arrangement::Layout;
    QScrollArea* scroll_ = nullptr;
    QAction* list_ = nullptr;
    LeadTraces* traces_ = nullptr;
    QLabel* title_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* exclude_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* next_ = nullptr;
};

}  // namespace atmap::gui
