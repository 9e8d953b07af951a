// Plays a demonstration script into the frame (see script_player.hpp).
#include "app/gui/script_player.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <cstdio>

#include "app/gui/frame.hpp"
#include "common/constants.hpp"

namespace atmap::gui {

namespace {

// Each tick plays at most one script line.
constexpr int TICK_MS = 100;
// At 100 ms per tick, a screenshot waits about half a second after the program began to wait.
constexpr int SETTLE_TICKS = 5;  // time for the frame to paint before a screenshot

// Sends press then release at once through sendEvent. `text` carries the character the widget
// inserts.
void send_key(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The press holds the button and the release holds none. The global position is worked out from
// the widget, so handlers reading either position agree.
void send_press(QWidget* target, QPoint at, Qt::MouseButton button) {
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

}  // namespace

// Splitting a file that ends with a newline leaves one empty last element, which would otherwise
// be typed as an empty line.
ScriptPlayer::ScriptPlayer(Frame& frame, QStringList script) : frame_(frame), script_(std::move(script)) {
    if (!script_.isEmpty() && script_.back().isEmpty()) script_.removeLast();  // the file's last line end
    connect(&timer_, &QTimer::timeout, this, &ScriptPlayer::step);
    timer_.start(TICK_MS);
}

// The program waits for a typed line, for a click, or has ended its run. Only then is a line
// played.
bool ScriptPlayer::program_waits() const {
    return frame_.reading_unit() != NO_UNIT || frame_.press_unit() != NO_UNIT || frame_.run_over();
}

// Every early return leaves next_ unchanged, so the same line is tried again on the next tick.
void ScriptPlayer::step() {
    if (next_ >= script_.size()) {
        timer_.stop();
        return;
    }
    // Resetting here makes settle_ count only ticks since the program began to wait.
    if (!program_waits()) {
        settle_ = 0;
        return;
    }
    const QString line = script_[next_];
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A blank line gives an empty command, which falls to the typed-line branch and sends just
    // Enter.
    const QString command = words.value(0);

    if (command == QLatin1String("@shot")) {
        // Returns without advancing until five waiting ticks have passed.
        if (++settle_ < SETTLE_TICKS) return;
        // A failed capture is only reported, and the script goes on.
        if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), words.value(1)}) != 0)
            std::fprintf(stderr, "atmap: screenshot %s failed\n", qPrintable(words.value(1)));
    } else if (command == QLatin1String("@click") || command == QLatin1String("@rclick")) {
        // The click waits until some window expects a press.
        if (frame_.press_unit() == NO_UNIT) return;
        SurfaceView* v = frame_.view(frame_.press_unit());
        send_press(v, QPoint(words.value(1).toInt(), words.value(2).toInt()),
                   command == QLatin1String("@click") ? Qt::LeftButton : Qt::RightButton);
    } else if (command == QLatin1String("@hover")) {
        SurfaceView* v = frame_.view(COMMAND_UNIT);
        // With no command window, the line is retried.
        if (!v) return;
        const QPointF at(words.value(1).toInt(), words.value(2).toInt());
        QMouseEvent move(QEvent::MouseMove, at, v->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v, &move);
    } else if (command == QLatin1String("@clickin")) {
        if (SurfaceView* v = frame_.view(words.value(1).toInt()))
            send_press(v, QPoint(words.value(2).toInt(), words.value(3).toInt()), Qt::LeftButton);
    } else if (command == QLatin1String("@tile")) {
        frame_.area()->tileSubWindows();
    } else if (command == QLatin1String("@cascade")) {
        frame_.area()->cascadeSubWindows();
    } else if (command == QLatin1String("@activate")) {
        frame_.focus_window(words.value(1).toInt());
    } else if (command == QLatin1String("@close")) {
        // Later: a question it asks waits in its own loop while the script goes on.
        QTimer::singleShot(0, &frame_, [f = &frame_] { f->close(); });
    } else if (command == QLatin1String("@action")) {
        // An unknown action name is skipped, but the line still counts as played.
        if (QAction* a = frame_.action(words.value(1))) a->trigger();
    } else if (command == QLatin1String("@menu") || command == QLatin1String("@hidemenu")) {
        // @menu compares each title, with its & removed, to everything after "@menu " (6
        // characters), so titles with spaces match. @hidemenu hides every menu of the bar.
        for (QAction* a : frame_.menuBar()->actions()) {
            QMenu* menu = a->menu();
            if (!menu) continue;
            if (command == QLatin1String("@hidemenu")) menu->hide();
            else if (a->text().remove(QLatin1Char('&')) == line.mid(6))
                menu->popup(frame_.menuBar()->mapToGlobal(frame_.menuBar()->actionGeometry(a).bottomLeft()));
        }
    } else if (command == QLatin1String("@editor")) {
        // The editor goes to the screen's origin so screenshots find it in one place.
        if (BeatEditor* e = frame_.edit_beat(words.value(1).toInt())) e->move(0, 0);
    } else if (command == QLatin1String("@editoraction")) {
        if (frame_.editor())
            if (QAction* a = frame_.editor()->action(words.value(1))) a->trigger();
    } else if (command == QLatin1String("@layout")) {
        frame_.load_layout(words.value(1));
    } else if (command == QLatin1String("@drag")) {
        if (BeatEditor* e = frame_.editor()) {
            const int lead = words.value(1).toInt();
            // Starts from the lead's mark in the shown corrections, or from time 0 when it has
            // none.
            const analysis::BeatRecord b = e->corrections().shown(e->beat());
            const double from = b.map_time(lead).value_or(0.0);
            QWidget* t = e->traces();
            const QPoint at = e->point_of(lead, from);
            // Kept so the later @release lets go at the same point.
            drag_at_ = e->point_of(lead, words.value(2).toDouble());
            // Press at the mark, then move with the left button held. The release waits for its
            // own line, so a screenshot can show the drag under way.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), t->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &press);
            QMouseEvent move(QEvent::MouseMove, QPointF(drag_at_), t->mapToGlobal(QPointF(drag_at_)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &move);
        }
    } else if (command == QLatin1String("@release")) {
        if (BeatEditor* e = frame_.editor()) {
            QWidget* t = e->traces();
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(drag_at_), t->mapToGlobal(QPointF(drag_at_)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(t, &release);
        }
    } else if (command == QLatin1String("@answer")) {
        const QString which = words.value(1);
        const QMessageBox::StandardButton button = which == QLatin1String("save")      ? QMessageBox::Save
                                                   : which == QLatin1String("discard") ? QMessageBox::Discard
                                                   : which == QLatin1String("close")   ? QMessageBox::Close
                                                                                       : QMessageBox::Cancel;
        // Any name other than save, discard or close means Cancel.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(button)) return;  // not yet asked: the next tick
        box->button(button)->click();
    } else {
        // Typed lines wait until the program reads one.
        if (frame_.reading_unit() == NO_UNIT) return;
        // Keys go to the focused widget, or to the reading unit's view when nothing has focus.
        QWidget* target = QApplication::focusWidget();
        if (!target) target = frame_.view(frame_.reading_unit());
        const bool partial = command == QLatin1String("@keys");
        for (QChar c : partial ? line.mid(6) : line) {
            // ASCII letters and digits get their upper-case code, which is Qt's key code for them:
            // 'y' gives Key_Y with text "y". Other characters go as Key_unknown, with their
            // character in the text.
            const int key = c.unicode() < 0x80 && c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
            send_key(target, key, QString(c));
        }
        // "@keys" leaves the line open; a whole line ends with Return and "\r".
        if (!partial) send_key(target, Qt::Key_Return, QStringLiteral("\r"));
    }
    // Advancing happens only here, after a line was played.
    ++next_;
    settle_ = 0;
}

}  // namespace atmap::gui
