#include "app/gui/beat_editor.hpp"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "activation/window.hpp"
#include "common/constants.hpp"

namespace atmap::gui {

using analysis::Edit;
using analysis::EditMeasure;

// ---- Corrections ----

void Corrections::set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic,
                            std::vector<Edit> kept) {
    recording_ = std::move(recording);
    automatic_ = std::move(automatic);
    edits_ = std::move(kept);
    undo_.clear();
    redo_.clear();
}

analysis::BeatRecord Corrections::shown(int i) const {
    std::vector<Edit> marks;
    for (const Edit& e : edits_)
        if (e.measure == EditMeasure::At) marks.push_back(e);
    return analysis::apply_edits({automatic(i)}, marks).front();
}

bool Corrections::excluded(int i) const {
    return std::any_of(edits_.begin(), edits_.end(), [&](const Edit& e) {
        return e.measure == EditMeasure::Excluded && analysis::edit_applies(e, automatic(i));
    });
}

void Corrections::set_row(int i, int lead, EditMeasure measure, std::optional<Edit> row) {
    undo_.push_back(edits_);
    redo_.clear();
    const analysis::BeatRecord& b = automatic(i);
    std::erase_if(edits_, [&](const Edit& e) {
        return analysis::edit_applies(e, b) && e.measure == measure && e.lead == lead;
    });
    if (row) edits_.push_back(std::move(*row));
}

void Corrections::mark(int i, int lead, std::optional<double> ms) {
    const analysis::BeatRecord& b = automatic(i);
    const auto l = static_cast<size_t>(lead - 1);
    // The automatic value the row replaces, as the table holds it.
    std::optional<double> was;
    if (b.atf[l]) was = b.atf[l];
    else if (b.at[l]) was = static_cast<double>(*b.at[l]);
    set_row(i, lead, EditMeasure::At, Edit{recording_, b.time_ms, lead, EditMeasure::At, was, ms});
}

void Corrections::move(int i, int lead, double ms) { mark(i, lead, ms); }

void Corrections::clear(int i, int lead) { mark(i, lead, std::nullopt); }

void Corrections::restore(int i, int lead) { set_row(i, lead, EditMeasure::At, std::nullopt); }

void Corrections::set_excluded(int i, bool excluded) {
    const analysis::BeatRecord& b = automatic(i);
    set_row(i, 0, EditMeasure::Excluded,
            excluded ? std::optional<Edit>(Edit{recording_, b.time_ms, 0, EditMeasure::Excluded, {}, {}})
                     : std::nullopt);
}

// Undo and redo alike: the last state of one history back in force, the present onto the other.
bool Corrections::step(std::vector<std::vector<Edit>>& from, std::vector<std::vector<Edit>>& to) {
    if (from.empty()) return false;
    to.push_back(std::move(edits_));
    edits_ = std::move(from.back());
    from.pop_back();
    return true;
}

bool Corrections::undo() { return step(undo_, redo_); }

bool Corrections::redo() { return step(redo_, undo_); }

double steepest_fall_near(const RecordingState& rec, int beat_row, int lead, double ms) {
    const int first = activation::FIRST_POSITION - AT_BEFORE, last = activation::LAST_POSITION - AT_BEFORE;
    const int centre = std::clamp(static_cast<int>(std::lround(ms)), first, last);
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    int best = centre;
    long best_slope = std::numeric_limits<long>::max();
    for (int m = std::max(first, centre - SNAP_MS); m <= std::min(last, centre + SNAP_MS); ++m) {
        const int row = beat_row + m;
        if (row - 2 < 1 || row + 2 > SAMPLE_ROWS) continue;
        auto s = [&](int r) { return static_cast<long>(rec.SAMPLES(channel, r)); };
        const long slope = activation::five_point_difference(s(row - 2), s(row - 1), s(row + 1), s(row + 2));
        // The steepest fall; between equals, the nearer to where the operator pointed.
        if (slope < best_slope || (slope == best_slope && std::abs(m - centre) < std::abs(best - centre))) {
            best_slope = slope;
            best = m;
        }
    }
    return best;
}

// ---- the traces ----

namespace {

constexpr int COLUMNS = 8;
constexpr int CELL_W = 136;
constexpr int CELL_H = 74;
constexpr int LABEL_H = 14;   // the lead number's row at the top of a cell
constexpr int SCALE_H = 18;   // the time scale under the grid
constexpr int FIRST_MS = 1 - AT_BEFORE;
constexpr int LAST_MS = AT_WINDOW_LENGTH - AT_BEFORE;

}  // namespace

class LeadTraces : public QWidget {
public:
    explicit LeadTraces(BeatEditor& editor) : QWidget(&editor), in_(editor) {
        setFixedSize(COLUMNS * CELL_W, LEADS / COLUMNS * CELL_H + SCALE_H);
        setMouseTracking(false);
    }

    QRect cell(int lead) const {
        const int k = lead - 1;
        return QRect((k % COLUMNS) * CELL_W, (k / COLUMNS) * CELL_H, CELL_W, CELL_H);
    }
    double x_of(const QRect& c, double ms) const {
        return c.left() + 4 + (ms - FIRST_MS) * (c.width() - 8) / double(LAST_MS - FIRST_MS);
    }
    double ms_of(const QRect& c, double x) const {
        return FIRST_MS + (x - c.left() - 4) * double(LAST_MS - FIRST_MS) / (c.width() - 8);
    }
    int lead_at(QPoint p) const {
        for (int lead = 1; lead <= LEADS; ++lead)
            if (cell(lead).contains(p)) return lead;
        return 0;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        Corrections& c = in_.corrections_;
        if (c.beat_count() == 0) return;
        const int i = in_.beat_;
        const analysis::BeatRecord shown = c.shown(i);
        const int beat_row = static_cast<int>(std::lround(shown.time_ms));
        const bool excluded = c.excluded(i);
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        for (int lead = 1; lead <= LEADS; ++lead) {
            const QRect r = cell(lead);
            const auto l = static_cast<size_t>(lead - 1);
            p.setPen(QColor(220, 220, 220));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            // The trace, scaled to its own range in the window.
            const int channel = lead + LEAD_CHANNEL_OFFSET;
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (int m = FIRST_MS; m <= LAST_MS; ++m) {
                const int v = in_.rec_.SAMPLES(channel, std::clamp(beat_row + m, 1, SAMPLE_ROWS));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const double top = r.top() + LABEL_H, height = r.height() - LABEL_H - 4;
            QPainterPath path;
            for (int m = FIRST_MS; m <= LAST_MS; ++m) {
                const int v = in_.rec_.SAMPLES(channel, std::clamp(beat_row + m, 1, SAMPLE_ROWS));
                const double y = hi > lo ? top + height * (hi - v) / double(hi - lo) : top + height / 2;
                if (m == FIRST_MS) path.moveTo(x_of(r, m), y);
                else path.lineTo(x_of(r, m), y);
            }
            p.setPen(QPen(excluded ? QColor(170, 170, 170) : QColor(40, 40, 40), 1));
            p.drawPath(path);
            // The mark: red as measured, blue as corrected; a cleared or missing one is named.
            const analysis::LeadFlag flag = shown.flags[l];
            const bool has_time = shown.atf[l] || shown.at[l];
            const double t = shown.atf[l] ? shown.atf[l].value() : shown.at[l] ? shown.at[l].value() : 0.0;
            const bool edited = flag == analysis::LeadFlag::Edited;
            QString label = QString::number(lead);
            if (flag == analysis::LeadFlag::Edge) label += QStringLiteral(" edge");
            if (flag == analysis::LeadFlag::Flat) label += QStringLiteral(" flat");
            if (!has_time) label += QStringLiteral(" no time");
            else label += QStringLiteral("  %1 ms").arg(t == 0.0 ? 0.0 : t, 0, 'f', 1);  // no "-0.0"
            if (has_time) {
                p.setPen(QPen(edited ? QColor(0, 70, 220) : QColor(220, 0, 0), 2));
                const double x = x_of(r, t);
                p.drawLine(QPointF(x, top), QPointF(x, top + height));
            }
            const bool doubtful = flag == analysis::LeadFlag::Edge || flag == analysis::LeadFlag::Flat;
            p.setPen(edited ? QColor(0, 70, 220) : doubtful ? QColor(200, 110, 0) : Qt::black);
            p.drawText(r.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop, label);
        }
        // The time scale under every column.
        p.setPen(Qt::black);
        const int y = LEADS / COLUMNS * CELL_H;
        for (int col = 0; col < COLUMNS; ++col) {
            const QRect r(col * CELL_W, 0, CELL_W, CELL_H);
            // Ticks clear of the cell's edges, so that neighbouring scales do not run together.
            for (int ms : {-50, 0, 50}) {
                const double x = x_of(r, ms);
                p.drawLine(QPointF(x, y), QPointF(x, y + 3));
                const QString text = ms == 50 ? QStringLiteral("50 ms") : QString::number(ms);
                const int w = p.fontMetrics().horizontalAdvance(text);
                const double left = std::clamp(x - w / 2.0, double(r.left()), double(r.right() - w));
                p.drawText(QPointF(left, y + SCALE_H - 3), text);
            }
        }
    }

    void mousePressEvent(QMouseEvent* e) override { pressed_lead_ = lead_at(e->position().toPoint()); }

    void mouseReleaseEvent(QMouseEvent* e) override {
        const int lead = pressed_lead_;
        pressed_lead_ = 0;
        Corrections& c = in_.corrections_;
        if (lead == 0 || c.beat_count() == 0) return;
        const int i = in_.beat_;
        if (e->button() == Qt::RightButton) {
            c.clear(i, lead);
        } else if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
            c.restore(i, lead);
        } else if (e->button() == Qt::LeftButton) {
            // A drag ends in the lead's own trace even if the pointer left it.
            const QRect r = cell(lead);
            const double ms = std::clamp(ms_of(r, e->position().x()), double(FIRST_MS), double(LAST_MS));
            const int beat_row = static_cast<int>(std::lround(c.automatic(i).time_ms));
            c.move(i, lead,
                   (e->modifiers() & Qt::ShiftModifier) ? std::round(ms * 4) / 4  // a quarter ms is finer than the fit
                                                        : steepest_fall_near(in_.rec_, beat_row, lead, ms));
        } else {
            return;
        }
        in_.edited();
    }

private:
    BeatEditor& in_;
    int pressed_lead_ = 0;
};

// ---- the window ----

BeatEditor::BeatEditor(const RecordingState& rec, QWidget* parent) : QWidget(parent, Qt::Window), rec_(rec) {
    setWindowTitle(tr("Beat editor"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    title_ = new QLabel(this);
    layout->addWidget(title_);
    traces_ = new LeadTraces(*this);
    layout->addWidget(traces_);
    auto add = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text, this, slot);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    previous_ = add("previous", tr("Previous beat"), QKeySequence(Qt::Key_PageUp), [this] { show_beat(beat_ - 1); });
    next_ = add("next", tr("Next beat"), QKeySequence(Qt::Key_PageDown), [this] { show_beat(beat_ + 1); });
    bar->addSeparator();
    undo_ = add("undo", tr("Undo"), QKeySequence::Undo, [this] {
        if (corrections_.undo()) edited();
    });
    redo_ = add("redo", tr("Redo"), QKeySequence::Redo, [this] {
        if (corrections_.redo()) edited();
    });
    exclude_ = add("exclude", tr("Exclude beat"), QKeySequence(Qt::Key_E), [this](bool on) {
        if (corrections_.beat_count() == 0) return;
        corrections_.set_excluded(beat_, on);
        edited();
    });
    exclude_->setCheckable(true);
    bar->addSeparator();
    add("save", tr("Save corrections"), QKeySequence::Save, [this] { save(); });
    layout->addWidget(new QLabel(tr("Click: move the mark to the steepest fall nearby (Shift: exactly there). "
                                    "Right click: clear it. Ctrl+click: the automatic mark again."),
                                 this));
    update_actions();
}

QWidget* BeatEditor::traces() const { return traces_; }

QAction* BeatEditor::action(const QString& name) const { return findChild<QAction*>(name); }

void BeatEditor::set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic,
                              const QString& sidecar) {
    sidecar_ = sidecar;
    std::vector<Edit> kept;
    QFile f(sidecar);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        try {
            kept = analysis::parse_edits(f.readAll().toStdString(), sidecar.toStdString());
        } catch (const std::exception& e) {
            QMessageBox::warning(this, tr("Beat editor"),
                                 tr("The corrections could not be read:\n\n%1").arg(QString::fromUtf8(e.what())));
        }
    }
    corrections_.set_beats(std::move(recording), std::move(automatic), std::move(kept));
    beat_ = 0;
    show_beat(0);
}

void BeatEditor::show_beat(int i) {
    if (corrections_.beat_count() == 0) return;
    beat_ = std::clamp(i, 0, corrections_.beat_count() - 1);
    update_actions();
    traces_->update();
    emit changed(beat_);
}

QPoint BeatEditor::point_of(int lead, double ms) const {
    const QRect r = traces_->cell(lead);
    return QPoint(static_cast<int>(std::lround(traces_->x_of(r, ms))), r.center().y());
}

void BeatEditor::edited() {
    update_actions();
    traces_->update();
    emit changed(beat_);
}

void BeatEditor::update_actions() {
    const int n = corrections_.beat_count();
    if (n > 0) {
        const analysis::BeatRecord& b = corrections_.automatic(beat_);
        title_->setText(tr("%1: beat %2 of %3 at %4 ms%5")
                            .arg(QString::fromStdString(corrections_.recording()))
                            .arg(beat_ + 1)
                            .arg(n)
                            .arg(b.time_ms)
                            .arg(corrections_.excluded(beat_) ? tr(" (excluded)") : QString()));
    }
    previous_->setEnabled(beat_ > 0);
    next_->setEnabled(beat_ + 1 < n);
    undo_->setEnabled(corrections_.can_undo());
    redo_->setEnabled(corrections_.can_redo());
    const QSignalBlocker quiet(exclude_);
    exclude_->setChecked(n > 0 && corrections_.excluded(beat_));
}

bool BeatEditor::save() {
    QSaveFile f(sidecar_);
    const std::string text = analysis::edits_text(corrections_.edits());
    if (sidecar_.isEmpty() || !f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), static_cast<qint64>(text.size())) < 0 || !f.commit()) {
        QMessageBox::warning(this, tr("Beat editor"), tr("The corrections could not be saved as %1.").arg(sidecar_));
        return false;
    }
    return true;
}

void BeatEditor::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left) show_beat(beat_ - 1);
    else if (e->key() == Qt::Key_Right) show_beat(beat_ + 1);
    else QWidget::keyPressEvent(e);
}

}  // namespace atmap::gui
