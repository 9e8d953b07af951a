// The beat editor: one beat of a computation at a time, its 64 leads as
// small traces of the beat's activation window (-99..100 ms) in lead order,
// eight to a row, each with its activation instant marked (blue where
// corrected by hand, none where cleared) and its doubtful flag named. The
// operator moves a mark by a click (snapped to the steepest fall within a
// few ms unless Shift is held; a drag moves it where the button is let go),
// clears it by a right click, restores the automatic one by a Ctrl-click,
// excludes the whole beat, undoes and redoes; the corrections are saved in
// the recording's sidecar file (analysis/edits.hpp), never in its classic files.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "analysis/beat_record.hpp"
#include "analysis/edits.hpp"
#include "common/state.hpp"

class QAction;
class QLabel;

namespace atmap::gui {

// The corrections of one computation's beats, with their history.
class Corrections {
public:
    // A computation's beats (their automatic values) and the corrections already kept.
    void set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic,
                   std::vector<analysis::Edit> kept);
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

private:
    // Replaces (or with nothing, removes) the row of beat i's lead (0: the beat) as one step.
    void set_row(int i, int lead, analysis::EditMeasure measure, std::optional<analysis::Edit> row);
    bool step(std::vector<std::vector<analysis::Edit>>& from, std::vector<std::vector<analysis::Edit>>& to);
    // Beat i's lead at `ms`, or with no time.
    void mark(int i, int lead, std::optional<double> ms);

    std::string recording_;
    std::vector<analysis::BeatRecord> automatic_;
    std::vector<analysis::Edit> edits_;
    std::vector<std::vector<analysis::Edit>> undo_, redo_;
};

// The instant of the lead's steepest fall within SNAP_MS of `ms` (whole ms,
// relative to the beat at row `beat_row`), kept inside the search's positions.
inline constexpr int SNAP_MS = 4;
double steepest_fall_near(const RecordingState& rec, int beat_row, int lead, double ms);

class LeadTraces;

class BeatEditor : public QWidget {
    Q_OBJECT
public:
    // `rec` is the recording the beats were measured in: it is loaded before
    // any computation and never written after, so the frame may read it.
    BeatEditor(const RecordingState& rec, QWidget* parent = nullptr);

    Corrections& corrections() { return corrections_; }
    // Beats and kept corrections of a new computation; `sidecar` is where they are saved.
    void set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic, const QString& sidecar);
    void show_beat(int i);
    int beat() const { return beat_; }
    // Where lead L's trace shows the instant `ms`, in the traces' widget.
    QPoint point_of(int lead, double ms) const;
    QWidget* traces() const;
    // Writes the sidecar file; false (and a message box) on failure.
    bool save();
    QAction* action(const QString& name) const;

signals:
    // The corrections of beat i changed (or beat i is shown): its map may be redrawn.
    void changed(int beat);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class LeadTraces;
    void edited();
    void update_actions();

    const RecordingState& rec_;
    Corrections corrections_;
    QString sidecar_;
    int beat_ = 0;
    LeadTraces* traces_ = nullptr;
    QLabel* title_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* exclude_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* next_ = nullptr;
};

}  // namespace atmap::gui
