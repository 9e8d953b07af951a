/*
 * Lets an operator correct the activation times of one recording, beat by beat. Corrections keeps
 * the automatic beats, a list of edit rows over them, and a saved copy of that list to tell
 * unsaved changes. It also keeps undo and redo histories holding whole edit lists. shown() and
 * excluded() apply the rows to one automatic beat. LeadTraces draws each lead's trace around the
 * current beat in cells placed by trace_cells, and turns mouse releases into move, clear and
 * restore edits, snapping to steepest_fall_near. BeatEditor owns both, reads and writes the edits
 * in a sidecar file, and after each edit refreshes its actions and emits changed.
 */
#include "app/gui/beat_editor.hpp"

#include <QAction>
#include <QFile>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
    // The kept rows count as saved, so a freshly read sidecar shows nothing unsaved. Both
    // histories are dropped because they belong to the previous beats.
    saved_ = edits_;
    undo_.clear();
    redo_.clear();
}

// Only the automatic beats change: edits, saved copy and histories stay, so corrections survive a
// recompute of the same recording.
void Corrections::replace_beats(std::vector<analysis::BeatRecord> automatic) { automatic_ = std::move(automatic); }

namespace {

// The four-iterator std::equal is false when the lengths differ, so any added or removed row
// counts as a change.
bool same(const std::vector<Edit>& a, const std::vector<Edit>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Edit& x, const Edit& y) {
        return x.recording == y.recording && x.beat_ms == y.beat_ms && x.lead == y.lead && x.measure == y.measure &&
               x.automatic == y.automatic && x.corrected == y.corrected;
    });
}

}  // namespace

bool Corrections::unsaved() const { return !same(edits_, saved_); }

void Corrections::revert() {
    // The revert is itself undoable: the present list goes onto the undo history. Nothing is
    // pushed when it already matches the saved copy.
    if (!unsaved()) return;
    undo_.push_back(edits_);
    redo_.clear();
    edits_ = saved_;
}

analysis::BeatRecord Corrections::shown(int i) const {
    // Only At rows are applied here; Excluded rows are read by excluded(). apply_edits takes a
    // list, so the one beat is wrapped and the front taken back.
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
    // Every change snapshots the whole edit list for undo and empties redo.
    undo_.push_back(edits_);
    redo_.clear();
    const analysis::BeatRecord& b = automatic(i);
    // Any row for the same beat, measure and lead is removed first, so at most one such row
    // exists. A null row then leaves the automatic value in force.
    std::erase_if(edits_, [&](const Edit& e) {
        return analysis::edit_applies(e, b) && e.measure == measure && e.lead == lead;
    });
    if (row) edits_.push_back(std::move(*row));
}

void Corrections::mark(int i, int lead, std::optional<double> ms) {
    const analysis::BeatRecord& b = automatic(i);
    // Leads are numbered from 1, while the beat's arrays are indexed from 0.
    const auto l = static_cast<size_t>(lead - 1);
    // The automatic value the row replaces, as the table holds it.
    std::optional<double> was;
    // The row records the automatic value it overrides: atf when present, else at converted to
    // double. It stays empty when the beat had no time for the lead.
    if (b.atf[l]) was = b.atf[l];
    else if (b.at[l]) was = static_cast<double>(*b.at[l]);
    // The row is keyed by recording and the automatic beat's time_ms. An empty ms (from clear)
    // records an explicit absence, unlike restore, which removes the row.
    set_row(i, lead, EditMeasure::At, Edit{recording_, b.time_ms, lead, EditMeasure::At, was, ms});
}

// A move is a mark with a time.
void Corrections::move(int i, int lead, double ms) { mark(i, lead, ms); }

// A clear is a row with no time, so the lead shows no time even where the automatic beat had one.
void Corrections::clear(int i, int lead) { mark(i, lead, std::nullopt); }

// A restore deletes the lead's row, so the automatic mark shows again.
void Corrections::restore(int i, int lead) { set_row(i, lead, EditMeasure::At, std::nullopt); }

// Exclusion is one row per beat with lead 0 and no values. Including the beat again deletes that
// row.
void Corrections::set_excluded(int i, bool excluded) {
    const analysis::BeatRecord& b = automatic(i);
    set_row(i, 0, EditMeasure::Excluded,
            excluded ? std::optional<Edit>(Edit{recording_, b.time_ms, 0, EditMeasure::Excluded, {}, {}})
                     : std::nullopt);
}

// Undo and redo alike: the last state of one history back in force, the present onto the other.
bool Corrections::step(std::vector<std::vector<Edit>>& from, std::vector<std::vector<Edit>>& to) {
    if (from.empty()) return false;
    // The present list moves onto the other history before the popped state replaces it. An empty
    // history changes nothing and returns false, so callers skip their refresh.
    to.push_back(std::move(edits_));
    edits_ = std::move(from.back());
    from.pop_back();
    return true;
}

bool Corrections::undo() { return step(undo_, redo_); }

bool Corrections::redo() { return step(redo_, undo_); }

double steepest_fall_near(const RecordingState& rec, int beat_row, int lead, double ms) {
    // The search stays in the activation window, in ms relative to the beat.
    const int first = activation::FIRST_POSITION - AT_BEFORE, last = activation::LAST_POSITION - AT_BEFORE;
    // The pointed time is rounded and clamped into the window, and the search spans SNAP_MS on
    // each side of it, also clamped.
    const int centre = std::clamp(static_cast<int>(std::lround(ms)), first, last);
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    int best = centre;
    long best_slope = std::numeric_limits<long>::max();
    for (int m = std::max(first, centre - SNAP_MS); m <= std::min(last, centre + SNAP_MS); ++m) {
        const int row = beat_row + m;
        // A row whose five-point stencil would fall outside 1..SAMPLE_ROWS is skipped. If every
        // row is skipped, the clamped centre is returned.
        if (row - 2 < 1 || row + 2 > SAMPLE_ROWS) continue;
        auto s = [&](int r) { return static_cast<long>(rec.SAMPLES(channel, r)); };
        const long slope = activation::five_point_difference(s(row - 2), s(row - 1), s(row + 1), s(row + 2));
        // The steepest fall; between equals, the nearer to where the operator pointed.
        if (slope < best_slope || (slope == best_slope && std::abs(m - centre) < std::abs(best - centre))) {
            // A smaller slope always wins. At equal slopes, only a strictly nearer m replaces the
            // best: with centre 10 and equal slopes at 8 and 12, 8 stays.
            best_slope = slope;
            best = m;
        }
    }
    return best;
}

// ---- the traces ----

TraceCells trace_cells(const maps::Layout& layout, Arrangement arrangement) {
    TraceCells t;
    // In the list arrangement, the cells are stacked one per lead, each with its scale strip under
    // it.
    if (arrangement == Arrangement::List) {
        for (int k = 0; k < LEADS; ++k) {
            t.cell[static_cast<size_t>(k)] = QRect(QPoint(0, k * (LIST_CELL.height() + SCALE_H)), LIST_CELL);
            t.scale_under[static_cast<size_t>(k)] = true;
        }
        t.size = QSize(LIST_CELL.width(), LEADS * (LIST_CELL.height() + SCALE_H));
        return t;
    }
    // There is at least one panel, so a layout without panel names still places its leads in panel
    // 0.
    const int panels = std::max<int>(1, static_cast<int>(layout.panels.size()));
    int left = 0, bottom = 0;
    for (int p = 0; p < panels; ++p) {
        std::vector<int> leads;
        for (int k = 0; k < LEADS; ++k)
            if (layout.panel[static_cast<size_t>(k)] == p) leads.push_back(k);
        // A panel with no leads adds no cells, title or gap.
        if (leads.empty()) continue;
        double lo_x = std::numeric_limits<double>::max(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
        // The grid step is the smallest Chebyshev distance between two leads of the panel.
        double step = std::numeric_limits<double>::max();
        for (size_t a = 0; a < leads.size(); ++a) {
            const maps::Point& pa = layout.position[static_cast<size_t>(leads[a])];
            lo_x = std::min(lo_x, pa.x), hi_x = std::max(hi_x, pa.x);
            lo_y = std::min(lo_y, pa.y), hi_y = std::max(hi_y, pa.y);
            for (size_t b = a + 1; b < leads.size(); ++b) {
                const maps::Point& pb = layout.position[static_cast<size_t>(leads[b])];
                step = std::min(step, std::max(std::abs(pa.x - pb.x), std::abs(pa.y - pb.y)));
            }
        }
        // Coincident leads give a step of 0, and a lone lead leaves it at the maximum; both fall
        // back to 1.
        if (!(step > 0.0) || step == std::numeric_limits<double>::max()) step = 1.0;
        // Cells one grid step apart, unless the block would grow past MAX_CELLS_ACROSS.
        const double across = std::max((hi_x - lo_x) / step, (hi_y - lo_y) / step) + 1.0;
        // If the block spans twice MAX_CELLS_ACROSS grid steps, squeeze is 0.5. Cells then sit
        // half a cell apart and overlap, and the painter whites out each one over its neighbour.
        const double squeeze = std::min(1.0, MAX_CELLS_ACROSS / across);
        const double sx = LAYOUT_CELL.width() * squeeze / step, sy = LAYOUT_CELL.height() * squeeze / step;
        const int top = panels > 1 ? PANEL_TITLE_H : 0;
        int right = left;
        for (int k : leads) {
            const maps::Point& pt = layout.position[static_cast<size_t>(k)];
            // y is flipped (hi_y minus y), so a larger layout y is drawn higher; the top leaves
            // room for a panel title.
            const QRect r(QPoint(left + static_cast<int>(std::lround((pt.x - lo_x) * sx)),
                                 top + static_cast<int>(std::lround((hi_y - pt.y) * sy))),
                          LAYOUT_CELL);
            t.cell[static_cast<size_t>(k)] = r;
            right = std::max(right, r.right() + 1);
            bottom = std::max(bottom, r.bottom() + 1);
        }
        // Titles are drawn only with several panels, on the baseline just above the cells.
        if (panels > 1)
            t.titles.emplace_back(QPoint(left, PANEL_TITLE_H - 4),
                                  QString::fromStdString(layout.panels[static_cast<size_t>(p)]));
        // The next panel starts PANEL_GAP past this one's rightmost cell.
        left = right + PANEL_GAP;
    }
    // A cell's scale is labelled where no other cell lies in the strip under it.
    for (int k = 0; k < LEADS; ++k) {
        const QRect& r = t.cell[static_cast<size_t>(k)];
        const QRect strip(r.left(), r.bottom() + 1, r.width(), SCALE_H);
        bool free = true;
        for (int j = 0; j < LEADS && free; ++j)
            if (j != k && t.cell[static_cast<size_t>(j)].intersects(strip)) free = false;
        t.scale_under[static_cast<size_t>(k)] = free;
    }
    // The trailing gap is dropped from the width, which stays at least 1; the height adds one
    // scale strip under the lowest cell.
    t.size = QSize(std::max(left - PANEL_GAP, 1), bottom + SCALE_H);
    return t;
}

namespace {

constexpr int LABEL_H = 14;  // the lead number's row at the top of a cell
constexpr int AT_FIRST_MS = 1 - AT_BEFORE;  // the activation window
constexpr int AT_LAST_MS = AT_WINDOW_LENGTH - AT_BEFORE;
constexpr int RT_LAST_MS = 600;  // with recovery times: past the T wave's latest search
const QColor MEASURED(220, 0, 0), CORRECTED(0, 70, 220), RECOVERY(0, 140, 60);

// To a tenth, without "-0.0".
QString ms_text(double t) {
    // Rounding to a tenth before formatting, and turning -0 into 0, keeps -0.04 from printing as
    // "-0.0".
    const double tenth = std::round(t * 10) / 10;
    return QString::number(tenth == 0.0 ? 0.0 : tenth, 'f', 1);
}

}  // namespace

class LeadTraces : public QWidget {
public:
    // The cells are laid out from the editor's layout_ and arrangement_ at construction and again
    // whenever either changes.
    explicit LeadTraces(BeatEditor& editor) : QWidget(&editor), in_(editor) { set_cells(); }

    void set_cells() {
        cells_ = trace_cells(in_.layout_, in_.arrangement_);
        setFixedSize(cells_.size);
        update();
    }
    void set_span(int last_ms) {
        last_ms_ = last_ms;
        update();
    }
    int first_ms() const { return AT_FIRST_MS; }
    int last_ms() const { return last_ms_; }

    QRect cell(int lead) const { return cells_.cell[static_cast<size_t>(lead - 1)]; }
    // The cell's x runs linearly, inset 4 px on each side: AT_FIRST_MS lands at left+4, and
    // last_ms_ lands 4 px before the right edge. ms_of is its inverse.
    double x_of(const QRect& c, double ms) const {
        return c.left() + 4 + (ms - AT_FIRST_MS) * (c.width() - 8) / double(last_ms_ - AT_FIRST_MS);
    }
    double ms_of(const QRect& c, double x) const {
        return AT_FIRST_MS + (x - c.left() - 4) * double(last_ms_ - AT_FIRST_MS) / (c.width() - 8);
    }
    // The lead drawn on top at p (the last of overlapping cells).
    int lead_at(QPoint p) const {
        // The search runs from the highest lead because later cells are painted over earlier ones.
        // It returns 0 outside every cell.
        for (int lead = LEADS; lead >= 1; --lead)
            if (cell(lead).contains(p)) return lead;
        return 0;
    }
    // An activation mark stays in the activation window, however long the trace.
    static double mark_ms(double ms) { return std::clamp(ms, double(AT_FIRST_MS), double(AT_LAST_MS)); }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        Corrections& c = in_.corrections_;
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        for (const auto& [at, title] : cells_.titles) p.drawText(at, title);
        // With no beats, only the panel titles are drawn.
        if (c.beat_count() == 0) return;
        const int i = in_.beat_;
        const analysis::BeatRecord shown = c.shown(i);
        const int beat_row = static_cast<int>(std::lround(shown.time_ms));
        const bool excluded = c.excluded(i);
        // Ticks are 200 ms apart on spans over 300 ms, else 50 ms apart.
        const int step = last_ms_ - AT_FIRST_MS > 300 ? 200 : 50;
        for (int lead = 1; lead <= LEADS; ++lead) {
            const QRect r = cell(lead);
            // Cells whose area and scale strip miss the repaint rectangle are skipped.
            if (!r.adjusted(0, 0, 0, SCALE_H).intersects(e->rect())) continue;
            const auto l = static_cast<size_t>(lead - 1);
            p.fillRect(r, Qt::white);  // over a neighbour it overlaps
            // On a long trace the activation window is shaded: marks are moved within it.
            if (last_ms_ > AT_LAST_MS)
                p.fillRect(QRectF(QPointF(x_of(r, AT_FIRST_MS), r.top() + 1), QPointF(x_of(r, AT_LAST_MS), r.bottom())),
                           QColor(245, 245, 235));
            p.setPen(QColor(220, 220, 220));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            // The trace, scaled to its own range in the window.
            const int channel = lead + LEAD_CHANNEL_OFFSET;
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (int m = AT_FIRST_MS; m <= last_ms_; ++m) {
                // Rows are clamped, so a beat near either end of the recording repeats its edge
                // sample rather than reading outside.
                const int v = in_.rec_.SAMPLES(channel, std::clamp(beat_row + m, 1, SAMPLE_ROWS));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const double top = r.top() + LABEL_H, height = r.height() - LABEL_H - 6;
            QPainterPath path;
            for (int m = AT_FIRST_MS; m <= last_ms_; ++m) {
                const int v = in_.rec_.SAMPLES(channel, std::clamp(beat_row + m, 1, SAMPLE_ROWS));
                // A flat trace would divide by zero, so it is drawn at mid-height.
                const double y = hi > lo ? top + height * (hi - v) / double(hi - lo) : top + height / 2;
                if (m == AT_FIRST_MS) path.moveTo(x_of(r, m), y);
                else path.lineTo(x_of(r, m), y);
            }
            p.setPen(QPen(excluded ? QColor(170, 170, 170) : QColor(40, 40, 40), 1));
            p.drawPath(path);
            // The time ticks along the cell's foot.
            p.setPen(QColor(150, 150, 150));
            // The ticks go out from 0 in both directions, so 0 always has one. Positive ticks stop
            // half a step before the end of the span.
            for (int ms = 0; ms >= AT_FIRST_MS; ms -= step) p.drawLine(QPointF(x_of(r, ms), r.bottom() - 3), QPointF(x_of(r, ms), r.bottom()));
            for (int ms = step; ms <= last_ms_ - step / 2; ms += step) p.drawLine(QPointF(x_of(r, ms), r.bottom() - 3), QPointF(x_of(r, ms), r.bottom()));
            // The recovery instant, where measured.
            if (shown.rt[l]) {
                p.setPen(QPen(RECOVERY, 2, Qt::DashLine));
                const double x = x_of(r, *shown.rt[l]);
                p.drawLine(QPointF(x, top), QPointF(x, top + height));
            }
            // The activation mark: red as measured, blue as corrected; while
            // dragged it follows the mouse, a thin line where it would snap.
            const analysis::LeadFlag flag = shown.flags[l];
            const bool dragged = drag_lead_ == lead && drag_ms_;
            const bool has_time = dragged || shown.atf[l] || shown.at[l];
            // A dragged time takes precedence, then atf, then at; 0.0 is only a placeholder when
            // has_time is false.
            const double t = dragged         ? *drag_ms_
                             : shown.atf[l]  ? shown.atf[l].value()
                             : shown.at[l]   ? shown.at[l].value()
                                             : 0.0;
            const bool edited = flag == analysis::LeadFlag::Edited || dragged;
            // Without Shift, a dotted line previews where the release would snap.
            if (dragged && !drag_exact_) {
                p.setPen(QPen(CORRECTED, 1, Qt::DotLine));
                const double x = x_of(r, steepest_fall_near(in_.rec_, beat_row, lead, t));
                p.drawLine(QPointF(x, top - 2), QPointF(x, top + height + 2));
            }
            if (has_time) {
                p.setPen(QPen(edited ? CORRECTED : MEASURED, dragged ? 3 : 2));
                const double x = x_of(r, t);
                p.drawLine(QPointF(x, top), QPointF(x, top + height));
            }
            const QString number = QString::number(lead);
            QString label;
            if (flag == analysis::LeadFlag::Edge) label += QStringLiteral(" edge");
            if (flag == analysis::LeadFlag::Flat) label += QStringLiteral(" flat");
            const std::string bad = bad_name(flag);
            if (!bad.empty()) label += QStringLiteral(" ") + QString::fromStdString(bad);
            if (!has_time) label += QStringLiteral(" no time");
            else label += QStringLiteral("  %1 ms").arg(ms_text(t));
            // Doubtful leads (edge, flat or any bad flag) are labelled orange unless edited, which
            // takes blue.
            const bool doubtful = flag == analysis::LeadFlag::Edge || flag == analysis::LeadFlag::Flat || !bad.empty();
            p.setPen(edited ? CORRECTED : doubtful ? QColor(200, 110, 0) : Qt::black);
            // The lead number in bold, to be told from the times at a glance.
            QFont bold = small;
            bold.setBold(true);
            p.setFont(bold);
            p.drawText(r.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop, number);
            const int number_w = p.fontMetrics().horizontalAdvance(number);
            p.setFont(small);
            p.drawText(r.adjusted(3 + number_w, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop, label);
            label.prepend(number);  // the room the rt label leaves
            // The recovery time at the right, where the label leaves room for it.
            const QString rt = shown.rt[l] ? QStringLiteral("rt %1").arg(ms_text(*shown.rt[l])) : QString();
            // The rt text is drawn only when the number, the label, the rt text and an 8 px gap
            // fit inside the cell.
            if (!rt.isEmpty() &&
                p.fontMetrics().horizontalAdvance(label) + p.fontMetrics().horizontalAdvance(rt) + 8 <= r.width() - 6) {
                p.setPen(RECOVERY);
                p.drawText(r.adjusted(3, 1, -3, 0), Qt::AlignRight | Qt::AlignTop, rt);
            }
            // The scale's labels under the cell, where there is room.
            if (!cells_.scale_under[l]) continue;
            p.setPen(Qt::black);
            std::vector<int> ticks;
            // This rebuilds the tick times drawn above, in ascending order, for the labels.
            for (int ms = 0; ms >= AT_FIRST_MS; ms -= step) ticks.insert(ticks.begin(), ms);
            for (int ms = step; ms <= last_ms_ - step / 2; ms += step) ticks.push_back(ms);
            // From the last (which names the unit) leftwards, each only where it clears the one after it.
            double clear_of = std::numeric_limits<double>::max();
            // Going right to left, each label is kept only if it ends 4 px before the previously
            // drawn label's left edge.
            for (size_t k = ticks.size(); k-- > 0;) {
                const double x = x_of(r, ticks[k]);
                const QString text = k + 1 == ticks.size() ? QStringLiteral("%1 ms").arg(ticks[k]) : QString::number(ticks[k]);
                const int w = p.fontMetrics().horizontalAdvance(text);
                // Clear of the cell's edges, so that neighbouring scales do not run together.
                const double left = std::clamp(x - w / 2.0, double(r.left()), double(r.right() - w));
                // A label that would run into the one to its right is skipped.
                if (left + w + 4 > clear_of) continue;
                p.drawText(QPointF(left, r.bottom() + SCALE_H - 4), text);
                clear_of = left;
            }
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        // The lead is remembered for every button, and the release acts on it, not on where the
        // pointer ends.
        pressed_lead_ = lead_at(e->position().toPoint());
        // A left press takes the lead's mark: it follows the mouse until let go.
        if (pressed_lead_ && e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ControlModifier)) {
            drag_lead_ = pressed_lead_;
            follow(e);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (drag_lead_) follow(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        const int lead = pressed_lead_;
        pressed_lead_ = 0;
        const bool dragging = drag_lead_ != 0;
        drag_lead_ = 0;
        drag_ms_.reset();
        Corrections& c = in_.corrections_;
        // A release outside every cell, or with no beats, makes no edit; only a drag preview is
        // erased.
        if (lead == 0 || c.beat_count() == 0) {
            if (dragging) update();
            return;
        }
        const int i = in_.beat_;
        // The release button decides the edit: right clears the time, Ctrl+left restores the
        // automatic mark, and plain left moves it.
        if (e->button() == Qt::RightButton) {
            c.clear(i, lead);
        } else if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
            c.restore(i, lead);
        } else if (e->button() == Qt::LeftButton) {
            // A drag ends in the lead's own trace even if the pointer left it.
            const double ms = mark_ms(ms_of(cell(lead), e->position().x()));
            // The snap is measured around the automatic beat's time.
            const int beat_row = static_cast<int>(std::lround(c.automatic(i).time_ms));
            c.move(i, lead,
                   (e->modifiers() & Qt::ShiftModifier) ? std::round(ms * 4) / 4  // a quarter ms is finer than the fit
                                                        : steepest_fall_near(in_.rec_, beat_row, lead, ms));
        } else {
            if (dragging) update();
            return;
        }
        // Any edit refreshes the actions, repaints, and emits changed.
        in_.edited();
    }

private:
    void follow(QMouseEvent* e) {
        // Only the dragged lead's cell is repainted on each move.
        drag_ms_ = mark_ms(ms_of(cell(drag_lead_), e->position().x()));
        drag_exact_ = (e->modifiers() & Qt::ShiftModifier) != 0;
        update(cell(drag_lead_));
    }
    static std::string bad_name(analysis::LeadFlag f) {
        switch (f) {
            case analysis::LeadFlag::BadFlat: return "bad-flat";
            case analysis::LeadFlag::BadSaturated: return "bad-saturated";
            case analysis::LeadFlag::BadHum: return "bad-hum";
            case analysis::LeadFlag::BadNoisy: return "bad-noisy";
            case analysis::LeadFlag::BadUnlike: return "bad-unlike";
            default: return {};
        }
    }

    BeatEditor& in_;
    TraceCells cells_;
    int last_ms_ = AT_LAST_MS;
    int pressed_lead_ = 0;
    int drag_lead_ = 0;  // the lead whose mark is being dragged
    std::optional<double> drag_ms_;
    bool drag_exact_ = false;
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
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(traces_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setFocusPolicy(Qt::NoFocus);  // the keys stay with the window's shortcuts
    layout->addWidget(scroll_, 1);
    // Each action gets a name that action() finds it by, and a shortcut active anywhere in this
    // window.
    auto add = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text, this, slot);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    // show_beat clamps the index, so stepping past either end stays on the first or last beat.
    previous_ = add("previous", tr("Previous beat"), QKeySequence(Qt::Key_PageUp), [this] { show_beat(beat_ - 1); });
    next_ = add("next", tr("Next beat"), QKeySequence(Qt::Key_PageDown), [this] { show_beat(beat_ + 1); });
    bar->addSeparator();
    undo_ = add("undo", tr("Undo"), QKeySequence::Undo, [this] {
        if (corrections_.undo()) edited();
    });
    redo_ = add("redo", tr("Redo"), QKeySequence::Redo, [this] {
        if (corrections_.redo()) edited();
    });
    // The checkable action passes its new state, which becomes the exclusion of the shown beat.
    exclude_ = add("exclude", tr("Exclude beat"), QKeySequence(Qt::Key_E), [this](bool on) {
        if (corrections_.beat_count() == 0) return;
        corrections_.set_excluded(beat_, on);
        edited();
    });
    exclude_->setCheckable(true);
    bar->addSeparator();
    add("save", tr("Save corrections"), QKeySequence::Save, [this] { save(); });
    bar->addSeparator();
    // Checked shows the leads as a list; unchecked places them by the layout.
    list_ = add("list", tr("List of leads"), QKeySequence(Qt::Key_L), [this](bool on) {
        set_arrangement(on ? Arrangement::List : Arrangement::Layout);
    });
    list_->setCheckable(true);
    layout->addWidget(new QLabel(tr("Drag a mark: it snaps to the steepest fall nearby (Shift: exactly there). "
                                    "Right click: clear it. Ctrl+click: the automatic mark again."),
                                 this));
    fit_size();
    update_actions();
}

// As large as the traces want, within the screen (the rest scrolls).
void BeatEditor::fit_size() {
    // The minimum keeps the scroll area usable when the screen cap below shrinks the window.
    scroll_->setMinimumSize(360, 240);
    const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins m = layout()->contentsMargins();
    const int around = 2 * scroll_->frameWidth() + bar;
    // The toolbar and labels above and below the traces.
    const int chrome_h = sizeHint().height() - scroll_->sizeHint().height();
    QSize want(std::max(traces_->width() + around + m.left() + m.right(), sizeHint().width()),
               traces_->height() + around + chrome_h);
    // The size is capped to the screen's free area less a margin; the traces scroll inside.
    if (const QScreen* screen = this->screen()) want = want.boundedTo(screen->availableGeometry().size() - QSize(40, 80));
    resize(want);
}

void BeatEditor::set_layout(const maps::Layout& layout) {
    layout_ = layout;
    traces_->set_cells();
    fit_size();
}

void BeatEditor::set_arrangement(Arrangement arrangement) {
    arrangement_ = arrangement;
    // The blocker keeps setChecked from firing the action, which would call back into
    // set_arrangement.
    const QSignalBlocker quiet(list_);
    list_->setChecked(arrangement == Arrangement::List);
    traces_->set_cells();
    fit_size();
}

int BeatEditor::first_ms() const { return traces_->first_ms(); }

int BeatEditor::last_ms() const { return traces_->last_ms(); }

bool BeatEditor::settle_unsaved() {
    // The result is true when the caller may go on (close or switch), false when the operator
    // cancelled or the save failed.
    if (!corrections_.unsaved()) return true;
    QMessageBox box(QMessageBox::Question, tr("Beat editor"),
                    tr("The corrections of %1 are not saved.").arg(QString::fromStdString(corrections_.recording())),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Save them in %1?").arg(sidecar_));
    box.setDefaultButton(QMessageBox::Save);
    box.setObjectName(QStringLiteral("unsaved-corrections"));
    switch (box.exec()) {
        // A failed save returns false, so the close is refused and the corrections are kept.
        case QMessageBox::Save: return save();
        case QMessageBox::Discard:
            // Discarding reverts to the saved list (undoable) and marks it saved, so the dialog
            // does not come back.
            corrections_.revert();
            corrections_.mark_saved();
            edited();
            return true;
        default: return false;
    }
}

void BeatEditor::closeEvent(QCloseEvent* e) {
    if (settle_unsaved()) e->accept();
    else e->ignore();
}

QWidget* BeatEditor::traces() const { return traces_; }

QAction* BeatEditor::action(const QString& name) const { return findChild<QAction*>(name); }

void BeatEditor::set_beats(std::string recording, std::vector<analysis::BeatRecord> automatic,
                              const QString& sidecar) {
    // The traces run past the T wave when the beats have recovery times.
    const bool recovery = std::any_of(automatic.begin(), automatic.end(), [](const analysis::BeatRecord& b) {
        return std::any_of(b.rt.begin(), b.rt.end(), [](const auto& t) { return t.has_value(); });
    });
    traces_->set_span(recovery ? RT_LAST_MS : AT_LAST_MS);
    // Computed again, the recording keeps the corrections held, saved or not.
    if (recording == corrections_.recording() && sidecar == sidecar_ && corrections_.beat_count() > 0) {
        corrections_.replace_beats(std::move(automatic));
        show_beat(std::min(beat_, corrections_.beat_count() - 1));
        return;
    }
    sidecar_ = sidecar;
    std::vector<Edit> kept;
    QFile f(sidecar);
    // With no sidecar, the beats start without corrections. A sidecar that fails to parse is
    // reported, and the beats also start without any.
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        try {
            kept = analysis::parse_edits(f.readAll().toStdString(), sidecar.toStdString());
        } catch (const std::exception& e) {
            QMessageBox::warning(this, tr("Beat editor"),
                                 tr("The corrections could not be read:\n\n%1").arg(QString::fromUtf8(e.what())));
        }
    }
    corrections_.set_beats(std::move(recording), std::move(automatic), std::move(kept));
    // A different recording starts at its first beat.
    beat_ = 0;
    show_beat(0);
}

void BeatEditor::show_beat(int i) {
    // With no beats, nothing changes and changed is not emitted.
    if (corrections_.beat_count() == 0) return;
    beat_ = std::clamp(i, 0, corrections_.beat_count() - 1);
    update_actions();
    traces_->update();
    emit changed(beat_);
}

QPoint BeatEditor::point_of(int lead, double ms) const {
    const QRect r = traces_->cell(lead);
    // The screen point for a lead and a time: x by the trace's time scale, y at the cell's middle.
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
        // The title names the automatic beat's time, not a corrected one.
        const analysis::BeatRecord& b = corrections_.automatic(beat_);
        title_->setText(tr("%1: beat %2 of %3 at %4 ms%5")
                            .arg(QString::fromStdString(corrections_.recording()))
                            .arg(beat_ + 1)
                            .arg(n)
                            .arg(b.time_ms)
                            .arg(corrections_.excluded(beat_) ? tr(" (excluded)") : QString()));
    }
    // The window's title says when corrections wait to be saved.
    setWindowTitle(corrections_.unsaved() ? tr("Beat editor") + QStringLiteral(" *") : tr("Beat editor"));
    previous_->setEnabled(beat_ > 0);
    next_->setEnabled(beat_ + 1 < n);
    undo_->setEnabled(corrections_.can_undo());
    redo_->setEnabled(corrections_.can_redo());
    // The blocker keeps the check from firing the exclude action, which would add an edit.
    const QSignalBlocker quiet(exclude_);
    exclude_->setChecked(n > 0 && corrections_.excluded(beat_));
}

bool BeatEditor::save() {
    // QSaveFile writes to a temporary file, and commit replaces the sidecar only when the whole
    // text was written. Any failure leaves the old file and the unsaved state.
    QSaveFile f(sidecar_);
    const std::string text = analysis::edits_text(corrections_.edits());
    if (sidecar_.isEmpty() || !f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), static_cast<qint64>(text.size())) < 0 || !f.commit()) {
        QMessageBox::warning(this, tr("Beat editor"), tr("The corrections could not be saved as %1.").arg(sidecar_));
        return false;
    }
    // After a successful save, the saved copy matches the edits, which clears the "*" in the
    // title.
    corrections_.mark_saved();
    update_actions();
    return true;
}

void BeatEditor::keyPressEvent(QKeyEvent* e) {
    // Left and Right step through beats like Page Up and Page Down; other keys go to QWidget.
    if (e->key() == Qt::Key_Left) show_beat(beat_ - 1);
    else if (e->key() == Qt::Key_Right) show_beat(beat_ + 1);
    else QWidget::keyPressEvent(e);
}

}  // namespace atmap::gui
