// Whole sessions driven through the desktop front end, offscreen: answers
// typed as key events into the focused window, a selection made by a click
// at a pixel of the command window. The files a session leaves (activation
// times, log, chart images) must be byte for byte those of the console
// front end given the same script.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "analysis/edits.hpp"
#include "analysis/quality_table.hpp"
#include "app/gui/japanese.hpp"
#include "app/gui/session.hpp"
#include "maps/layout.hpp"
#include "platform/window.hpp"

using atmap::gui::Frame;
using atmap::gui::GuiSession;
using atmap::gui::MAP_UNIT;
using atmap::gui::NO_UNIT;

namespace {

constexpr int COMMAND = 12;
constexpr int MAIN = -1;
constexpr int WAIT_MS = 240000;  // stops a hung run; generous for a sanitizer build on a busy machine, nothing is timed

// A drive folder holding data/map/demo.dat, the synthetic demo recording.
bool make_drive(const QString& root) {
    if (!QDir().mkpath(root + "/data/map")) return false;
    return QProcess::execute(SYNTH_BINARY, {"--out", root + "/data/map/demo.dat"}) == 0;
}

// The console front end on the same script: one typed line per line.
bool run_console(const QString& root, const QStringList& script) {
    QProcess p;
    p.start(ATMAP_BINARY, {"--console", "--drive", "d=" + root});
    if (!p.waitForStarted()) return false;
    p.write((script.join('\n') + '\n').toUtf8());
    p.closeWriteChannel();
    return p.waitForFinished(WAIT_MS) && p.exitStatus() == QProcess::NormalExit;
}

// Every file the run wrote beside the recording (in `folder`, or the drive's data folder).
std::map<QString, QByteArray> outputs(const QString& root, const QString& folder = {}) {
    std::map<QString, QByteArray> files;
    QDir dir(folder.isEmpty() ? root + "/data/map" : folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name == "demo.dat") continue;
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) files[name] = f.readAll();
    }
    return files;
}

void compare_outputs(const QString& gui_root, const QString& console_root, const QString& gui_folder = {}) {
    const auto gui = outputs(gui_root, gui_folder);
    const auto console = outputs(console_root);
    QStringList gui_names, console_names;
    for (const auto& [name, bytes] : gui) gui_names << name;
    for (const auto& [name, bytes] : console) console_names << name;
    QCOMPARE(gui_names, console_names);
    for (const auto& [name, bytes] : console) {
        const QByteArray& other = gui.at(name);
        if (other == bytes) continue;
        qsizetype i = 0;
        while (i < bytes.size() && i < other.size() && bytes[i] == other[i]) ++i;
        QFAIL(qPrintable(QString("%1 differs from the console's at byte %2 (sizes %3 and %4)")
                             .arg(name).arg(i).arg(other.size()).arg(bytes.size())));
    }
}

// Lets the frame and the program run until `holds` or the end of the run.
// The bound only stops a hung run; nothing here is timed.
template <class Pred>
bool wait_until(Frame& frame, Pred holds) {
    QDeadlineTimer deadline(WAIT_MS);
    while (!holds() && !frame.run_over() && !deadline.hasExpired()) QTest::qWait(5);
    return holds();
}

QByteArray where(const Frame& frame) {
    return (frame.windowTitle() + ": " + frame.status_text() + " (awaits kind " +
            QString::number(static_cast<int>(frame.awaited())) + "; last message " +
            frame.messages().section('\n', -2, -2) + ")")
        .toUtf8();
}

// The operator types a line ("\b" is a Backspace): the window that reads
// must hold the keyboard focus.
void type_line(Frame& frame, const QString& text) {
    QVERIFY2(wait_until(frame, [&] { return frame.reading_unit() != NO_UNIT; }), where(frame));
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QCOMPARE(target, frame.view(frame.reading_unit()));
    const QStringList parts = text.split('\b');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClicks(target, parts[i]);
    }
    QTest::keyClick(target, Qt::Key_Return);
}

void wait_for_read(Frame& frame, int unit) {
    QVERIFY2(wait_until(frame, [&] { return frame.reading_unit() == unit; }), where(frame));
}

void wait_for_press(Frame& frame, int unit) {
    QVERIFY2(wait_until(frame, [&] { return frame.press_unit() == unit; }), where(frame));
}

// Runs a script line the way an operator would: "@click X Y" is a left press
// at that pixel of the command window, anything else a typed line.
void perform(Frame& frame, const QString& line) {
    if (line.startsWith("@click")) {
        const QStringList f = line.split(' ');
        wait_for_press(frame, COMMAND);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(frame.view(COMMAND)->cursor().shape(), Qt::CrossCursor);
        QTest::mouseClick(frame.view(COMMAND), Qt::LeftButton, {}, QPoint(f[1].toInt(), f[2].toInt()));
    } else {
        type_line(frame, line);
    }
}

// Waits until the frame asks for `awaited` in `unit`.
void wait_for(Frame& frame, int unit, atmap::platform::Awaits awaited) {
    QVERIFY2(wait_until(frame, [&] { return frame.reading_unit() == unit && frame.awaited() == awaited; }),
             where(frame));
}

// A toolbar button, once it answers what the program asks.
void trigger(Frame& frame, const char* name) {
    QAction* a = frame.action(name);
    QVERIFY(a);
    QVERIFY2(wait_until(frame, [&] { return a->isEnabled(); }), where(frame) + " " + name);
    a->trigger();
}

void key(Frame& frame, int unit, char letter) {
    wait_for(frame, unit, unit == COMMAND && letter != 'y' && letter != 'n' ? atmap::platform::Awaits::Menu
                                                                             : atmap::platform::Awaits::YesNo);
    if (QTest::currentTestFailed()) return;
    QTest::keyClick(frame.view(unit), letter);
}

// Text committed by the input method, then Enter: a word that single keys would cut short.
void commit_line(Frame& frame, int unit, const QString& text) {
    QVERIFY2(wait_until(frame, [&] { return frame.reading_unit() == unit; }), where(frame));
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(frame.view(unit), &typed);
    QTest::keyClick(frame.view(unit), Qt::Key_Return);
}

void start(GuiSession& session) {
    session.frame().show();
    QVERIFY(QTest::qWaitForWindowActive(&session.frame()));
    session.start();
}

// Starts the session and plays the script into it, up to the next read in the command window.
void start_and_play(GuiSession& session, const QStringList& script) {
    start(session);
    for (const QString& line : script) {
        perform(session.frame(), line);
        if (QTest::currentTestFailed()) return;
    }
    wait_for_read(session.frame(), COMMAND);
}

// Answers the next modal message box with `button` once it shows; `asked`
// holds its text. The box is found as the application's modal widget.
void answer_box(QMessageBox::StandardButton button, QString* asked = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (asked) *asked += box->text() + '\n';
        poll->stop();
        poll->deleteLater();
        box->button(button)->click();
    });
    poll->start(10);
}

// The selected template's time, as the messages panel shows it.
QString selected_time(const Frame& frame) {
    QString selected;
    for (const QString& line : frame.messages().split('\n'))
        if (line.contains(QString::fromUtf8("選択した点"))) selected = line.section(' ', -1);
    return selected;
}

// Pixels of `colour` in column x of the rectangle.
int pixels_in_column(const QImage& image, int x, const QRect& r, QRgb colour) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) n += image.pixel(x, y) == colour;
    return n;
}

}  // namespace

class GuiSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Dialog, name, home view, a selection by a click, compute with chart
    // pages, save, exit: the same files as the console.
    void whole_session_matches_console() {
        // "\b" is a Backspace: the slip corrected reaches the program as "demo".
        const QStringList typed = {"1", "demx\bo", "s", "@click 150 150", "y", "x", "c", "d", "y", "x"};
        QStringList script = typed;
        script[1] = "demo";
        QTemporaryDir gui_dir, console_dir;
        QVERIFY(make_drive(gui_dir.path()) && make_drive(console_dir.path()));
        QVERIFY(run_console(console_dir.path(), script));
        QVERIFY(outputs(console_dir.path()).count("demoat.txt"));

        GuiSession session({{'d', gui_dir.path().toStdString()}});
        Frame& frame = session.frame();
        start(session);
        for (qsizetype i = 0; i < typed.size() && !QTest::currentTestFailed(); ++i) {
            if (typed[i] == "s") {
                // Presses while the program does not wait for one, or in another
                // window than the one it waits on, are not the selection.
                wait_for_read(frame, COMMAND);
                if (QTest::currentTestFailed()) break;
                QTest::mouseClick(frame.view(COMMAND), Qt::LeftButton, {}, QPoint(560, 150));
                perform(frame, typed[i]);
                wait_for_press(frame, COMMAND);
                if (QTest::currentTestFailed()) break;
                QTest::mouseClick(frame.view(MAIN), Qt::LeftButton, {}, QPoint(150, 150));
                QCOMPARE(frame.press_unit(), COMMAND);
                continue;
            }
            perform(frame, typed[i]);
        }
        if (QTest::currentTestFailed()) return;
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        QVERIFY2(!frame.run_failed(), where(frame));
        QVERIFY(frame.windowTitle().contains("finished"));
        // The frame stays with the main window and the chart pages; the command window is gone.
        QVERIFY(frame.isVisible());
        QVERIFY(frame.view(MAIN) && frame.view(14) && !frame.view(COMMAND));
        compare_outputs(gui_dir.path(), console_dir.path());

        // The first page on screen, saved from the File menu, is exactly the
        // raster the program saved as its first chart image.
        const QString png = gui_dir.filePath("page1.png");
        QVERIFY(frame.save_picture(14, png));
        const QImage shown = QImage(png).convertToFormat(QImage::Format_RGB32);
        const QImage saved = QImage(gui_dir.filePath("data/map/demoat1.bmp")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), QSize(1000, 750));
        QVERIFY(shown.copy(1, 1, 1000, 750) == saved);
    }

    // The operator's session without traps: the recording opened from File >
    // Open (its name typed at the prompt), a typo at the dialog asked again,
    // answers by single keys and toolbar buttons, "yes" at the save; the
    // messages panel keeps the refusal that the redraw wipes. The same files
    // as the console given the same answers.
    void open_buttons_and_keys_match_console() {
        using atmap::platform::Awaits;
        const QStringList script = {"y?", "y", "demo", "s", "@click 590 100", "y", "s", "@click 150 150",
                                    "y", "x", "c", "d", "ok", "yes", "x"};
        QTemporaryDir gui_dir, console_dir;
        QVERIFY(make_drive(gui_dir.path()) && make_drive(console_dir.path()));
        QVERIFY(run_console(console_dir.path(), script));
        QVERIFY(outputs(console_dir.path()).count("demoat.txt"));
        const QString recordings = gui_dir.filePath("recordings");
        QVERIFY(QDir().rename(gui_dir.filePath("data/map"), recordings));

        GuiSession session({{'d', gui_dir.path().toStdString()}});
        Frame& frame = session.frame();
        QVERIFY(!frame.open_recording(gui_dir.filePath("recordings/toolong.dat")));  // seven characters: refused
        QVERIFY(frame.open_recording(recordings + "/demo.dat"));
        start(session);
        type_line(frame, "y?");
        trigger(frame, "yes");  // asked again: the button answers
        trigger(frame, "select");
        wait_for_press(frame, COMMAND);
        if (QTest::currentTestFailed()) return;
        QVERIFY(frame.guides_shown());
        QVERIFY(frame.candidate_at(590) > 3000);  // the nearest candidate: out of range, refused
        QTest::mouseClick(frame.view(COMMAND), Qt::LeftButton, {}, QPoint(590, 100));
        key(frame, COMMAND, 'y');
        key(frame, COMMAND, 's');
        perform(frame, "@click 150 150");
        key(frame, COMMAND, 'y');
        // At "exit (x)" the Exit button is offered and the single key x answers.
        wait_for(frame, COMMAND, Awaits::Exit);
        if (QTest::currentTestFailed()) return;
        QVERIFY(frame.action("exit")->isEnabled());
        QVERIFY(!frame.action("compute")->isEnabled());
        QTest::keyClick(frame.view(COMMAND), 'x');
        wait_for(frame, COMMAND, Awaits::Menu);
        if (QTest::currentTestFailed()) return;
        QVERIFY(frame.guides_shown());
        trigger(frame, "compute");
        QVERIFY2(wait_until(frame, [&] { return frame.unsaved_results(); }), where(frame));
        trigger(frame, "save");
        commit_line(frame, COMMAND, "ok");
        wait_for(frame, COMMAND, Awaits::YesNo);
        commit_line(frame, COMMAND, "yes");
        trigger(frame, "exit");
        if (QTest::currentTestFailed()) return;
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        QVERIFY2(!frame.run_failed(), where(frame));
        compare_outputs(gui_dir.path(), console_dir.path(), recordings);

        const QString messages = frame.messages();
        for (const char* record : {" 数字で入れてください。", " エラー、200から3000msecの範囲にしてください。",
                                   " y か n で答えてください。", " ACT_fileを作成保存しました。"})
            QVERIFY2(messages.contains(QString::fromUtf8(record) + '\n'), record);
        // The panel shows the typed answers after their prompts, and no blank records.
        QVERIFY(messages.contains(QString::fromUtf8("を保存します。yes or no?  <y/n> ok\n")));
        QVERIFY(messages.contains(QString::fromUtf8("を保存します。yes or no?  <y/n> yes\n")));
        QVERIFY(messages.contains(QString::fromUtf8("(1/0) y?\n")));
        for (const QString& line : messages.split('\n')) QVERIFY2(!line.trimmed().isEmpty(), qPrintable(messages));
        QVERIFY(frame.subwindow(14)->windowTitle().startsWith("Chart page 1 (unit 14)"));
        QVERIFY(frame.fit_to_window());  // the pages arranged and scaled at the end
    }

    // --lang ja: every menu entry and toolbar button of the frame has its Japanese.
    void every_menu_and_button_has_its_japanese() {
        QTemporaryDir dir;
        GuiSession session({{'d', dir.path().toStdString()}});
        const auto actions = session.frame().findChildren<QAction*>();
        QVERIFY(actions.size() > 15);
        for (QAction* a : actions)
            if (!a->text().isEmpty() && !a->isSeparator() && a->objectName() != "messages")
                QVERIFY2(!atmap::gui::japanese_text(a->text()).isEmpty(), qPrintable(a->text()));
        QCOMPARE(atmap::gui::japanese_text("&File"), QString::fromUtf8("ファイル(&F)"));
    }

    // --lang en on the desktop: every record in English, the files those of
    // the Japanese console session.
    void english_session_writes_the_same_files() {
        const QStringList script = {"1", "demo", "s", "@click 150 150", "y", "x", "c", "d", "y", "x"};
        QTemporaryDir gui_dir, console_dir;
        QVERIFY(make_drive(gui_dir.path()) && make_drive(console_dir.path()));
        QVERIFY(run_console(console_dir.path(), script));
        GuiSession session({{'d', gui_dir.path().toStdString()}}, atmap::Language::English);
        Frame& frame = session.frame();
        start(session);
        for (const QString& line : script) {
            perform(frame, line);
            if (QTest::currentTestFailed()) return;
        }
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        compare_outputs(gui_dir.path(), console_dir.path());
        const QString messages = frame.messages();
        // The panel shows each answer after its prompt: the menu here answered with s.
        QVERIFY(messages.contains(" select(s), compute all(c), save(d), back(o), exit(x) s\n"));
        QVERIFY(messages.contains(" ACT_file written and saved."));
        for (QChar c : messages) QVERIFY2(c.unicode() < 0x80, qPrintable(messages));
    }

    // After a computation the Map window shows the median map; a click on a
    // beat's tile on a chart page shows that beat's map there.
    void map_window_follows_the_computation() {
        QTemporaryDir dir;
        QVERIFY(make_drive(dir.path()));
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        start(session);
        for (const QString& line : {"1", "demo", "s", "@click 150 150", "y", "x"}) {
            perform(frame, line);
            if (QTest::currentTestFailed()) return;
        }
        wait_for_read(frame, COMMAND);
        QVERIFY(!frame.view(MAP_UNIT));  // no beats yet
        perform(frame, "c");
        wait_for_read(frame, COMMAND);
        QTRY_VERIFY_WITH_TIMEOUT(frame.view(MAP_UNIT), WAIT_MS);
        QVERIFY2(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - median of "),
                 qPrintable(frame.subwindow(MAP_UNIT)->windowTitle()));
        const QImage median = frame.view(MAP_UNIT)->image();
        QCOMPARE(median.size(), QSize(570, 518));
        const QRect area(QPoint(0, 0), frame.area()->viewport()->size());
        QCOMPARE(frame.subwindow(MAP_UNIT)->geometry().bottomRight(), area.bottomRight());
        QCOMPARE(QApplication::focusWidget(), frame.view(COMMAND));  // the menu still has the keyboard
        // In sight: no window the program brought forward since lies over it.
        const QList<QMdiSubWindow*> stack = frame.area()->subWindowList(QMdiArea::StackingOrder);
        QCOMPARE(stack.last(), frame.subwindow(MAP_UNIT));

        // Beat 3's tile: the third of the first column of page 1, wave from (50, 300).
        QTest::mouseClick(frame.view(14), Qt::LeftButton, {}, QPoint(70, 300));
        QTRY_VERIFY_WITH_TIMEOUT(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 3 "), WAIT_MS);
        QVERIFY(frame.view(MAP_UNIT)->image() != median);
        QTest::mouseClick(frame.view(14), Qt::LeftButton, {}, QPoint(960, 700));  // no tile there
        QVERIFY(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 3 "));
        // Scaled to a small window a tile is found where it is drawn: beat 7's, the
        // third of the second column, at surface (170, 300); read unscaled, the
        // press would fall on another tile.
        frame.subwindow(14)->resize(520, 420);
        frame.action("fit")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(frame.view(14)->width() < 600, WAIT_MS);
        const QImage page = frame.view(14)->image();
        const double scale = std::min(double(frame.view(14)->width()) / page.width(),
                                      double(frame.view(14)->height()) / page.height());
        QVERIFY(scale < 0.6);
        frame.show_map(0);
        QTest::mouseClick(frame.view(14), Qt::LeftButton, {},
                          QPoint(qRound(170 * scale), qRound(300 * scale)));
        QTRY_VERIFY2_WITH_TIMEOUT(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 7 "),
                     qPrintable(frame.subwindow(MAP_UNIT)->windowTitle()), WAIT_MS);
        const QString shot = qEnvironmentVariable("ATMAP_MAP_SCREENSHOT");
        if (!shot.isEmpty()) frame.grab().save(shot);
        frame.focus_window(COMMAND);  // the click took the focus to the page; the operator comes back
        perform(frame, "x");
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        QVERIFY(!frame.run_failed());
    }

    // The beat editor: beat 2 opened, lead 5's mark moved, lead 6's cleared,
    // lead 7's moved and undone, beat 3 excluded, saved. The sidecar file and a
    // batch quality table hold the corrections, and a new session on the
    // recording brings them back.
    void editor_corrections_are_kept() {
        using atmap::analysis::Edit;
        using atmap::analysis::EditMeasure;
        QTemporaryDir dir;
        QVERIFY(make_drive(dir.path()));
        const QStringList script = {"1", "demo", "s", "@click 150 150", "y", "x", "c"};
        const QString sidecar = dir.path() + "/data/map/demoedits.csv";
        double moved = 0;
        int beats = 0;
        QString selected;
        {
            GuiSession session({{'d', dir.path().toStdString()}});
            Frame& frame = session.frame();
            start_and_play(session, script);
            if (QTest::currentTestFailed()) return;
            QTRY_VERIFY_WITH_TIMEOUT(frame.view(MAP_UNIT), WAIT_MS);
            QVERIFY(!frame.editor());  // nothing kept yet: made on first use
            atmap::gui::BeatEditor* in = frame.edit_beat(2);
            QVERIFY(in && in->isVisible());
            QCOMPARE(in->beat(), 1);
            atmap::gui::Corrections& c = in->corrections();
            beats = c.beat_count();
            QVERIFY(beats > 3);
            const atmap::analysis::BeatRecord automatic = c.automatic(1);
            QVERIFY(automatic.at[4] && automatic.at[5] && automatic.at[6]);
            // Shift: exactly where pressed (to the traces' pixel, about 1.6 ms).
            const double target = *automatic.at[4] + 20;
            QTest::mouseClick(in->traces(), Qt::LeftButton, Qt::ShiftModifier, in->point_of(5, target));
            moved = *c.shown(1).map_time(5);
            QVERIFY2(std::abs(moved - target) < 1.7, qPrintable(QString::number(moved)));
            QTRY_VERIFY_WITH_TIMEOUT(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 2 "), WAIT_MS);
            QTest::mouseClick(in->traces(), Qt::RightButton, {}, in->point_of(6, 0));
            QVERIFY(!c.shown(1).map_time(6));
            // Without Shift the mark snaps to the steepest fall nearby: the automatic instant.
            QTest::mouseClick(in->traces(), Qt::LeftButton, {}, in->point_of(7, *automatic.at[6] + 2));
            QCOMPARE(c.shown(1).at[6], automatic.at[6]);
            QCOMPARE(c.shown(1).flags[6], atmap::analysis::LeadFlag::Edited);
            in->action("undo")->trigger();
            QCOMPARE(c.shown(1).flags[6], automatic.flags[6]);
            in->action("next")->trigger();
            in->action("exclude")->trigger();
            QVERIFY(c.excluded(2));
            frame.show_map(0);
            QVERIFY2(frame.subwindow(MAP_UNIT)->windowTitle() == QString("Map - median of %1 beats").arg(beats - 1),
                     qPrintable(frame.subwindow(MAP_UNIT)->windowTitle()));
            in->action("save")->trigger();
            in->show_beat(1);
            if (const QString shot = qEnvironmentVariable("ATMAP_EDITOR_SCREENSHOT"); !shot.isEmpty())
                in->grab().save(shot);
            for (const QString& line : frame.messages().split('\n'))
                if (line.contains(QString::fromUtf8("選択した点"))) selected = line.section(' ', -1);
            frame.focus_window(COMMAND);
            perform(frame, "x");
            QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        }
        QFile f(sidecar);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::vector<Edit> kept = atmap::analysis::parse_edits(f.readAll().toStdString(), "demoedits.csv");
        QCOMPARE(kept.size(), size_t(3));
        QCOMPARE(kept[0].lead, 5);
        QCOMPARE(*kept[0].corrected, moved);
        QCOMPARE(kept[1].lead, 6);
        QVERIFY(!kept[1].corrected);
        QCOMPARE(kept[2].measure, EditMeasure::Excluded);

        // The quality table of the same analysis (the same template) applies them.
        QVERIFY(!selected.isEmpty());
        const QString table = dir.path() + "/table.csv";
        QCOMPARE(QProcess::execute(ATMAP_BINARY, {"batch", dir.path() + "/data/map/demo.dat", "--template", selected,
                                                  "--no-charts", "--out", dir.path(), "--table", table}),
                 0);
        QFile t(table);
        QVERIFY(t.open(QIODevice::ReadOnly));
        const auto rows = atmap::analysis::parse_quality_table(t.readAll().toStdString(), "table.csv").beats;
        QCOMPARE(int(rows.size()), beats - 1);
        QCOMPARE(rows[1].map_time(5), std::optional<double>(moved));
        QVERIFY(!rows[1].at[5]);
        QVERIFY(atmap::analysis::format_flags(rows[1].flags).find("5:edited;6:edited") != std::string::npos);

        // Reopened, the recording's corrections are back.
        GuiSession again({{'d', dir.path().toStdString()}});
        Frame& frame = again.frame();
        start_and_play(again, script);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(frame.editor(), WAIT_MS);
        QCOMPARE(frame.editor()->corrections().edits().size(), size_t(3));
        QVERIFY(!frame.editor()->corrections().shown(1).map_time(6));
        QTRY_COMPARE_WITH_TIMEOUT(frame.subwindow(MAP_UNIT)->windowTitle(), QString("Map - median of %1 beats").arg(beats - 1), WAIT_MS);
        perform(frame, "x");
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
    }

    // Unsaved corrections are asked about: closing the editor, Cancel keeps
    // it open with them, Discard drops them (the maps as saved); closing the
    // frame asks again, and Save writes the sidecar before the run ends.
    void unsaved_corrections_are_asked_about() {
        QTemporaryDir dir;
        QVERIFY(make_drive(dir.path()));
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        start_and_play(session, {"1", "demo", "s", "@click 150 150", "y", "x", "c"});
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(frame.view(MAP_UNIT), WAIT_MS);
        atmap::gui::BeatEditor* in = frame.edit_beat(2);
        QVERIFY(in);
        atmap::gui::Corrections& c = in->corrections();
        const double at = *c.automatic(1).at[4];
        QTest::mouseClick(in->traces(), Qt::LeftButton, Qt::ShiftModifier, in->point_of(5, at + 20));
        QVERIFY(c.unsaved());
        QVERIFY(in->windowTitle().endsWith(" *"));
        const QImage corrected = frame.view(MAP_UNIT)->image();

        QString asked;
        answer_box(QMessageBox::Cancel, &asked);
        QVERIFY(!in->close());
        QVERIFY(asked.contains("The corrections of demo are not saved."));
        QVERIFY(in->isVisible() && c.unsaved());
        answer_box(QMessageBox::Discard);
        QVERIFY(in->close());
        QVERIFY(!c.unsaved() && c.edits().empty());
        QVERIFY(frame.view(MAP_UNIT)->image() != corrected);  // the beat's map without the correction
        QVERIFY(!QFile::exists(frame.sidecar_path()));

        frame.edit_beat(2);
        QTest::mouseClick(in->traces(), Qt::RightButton, {}, in->point_of(6, 0));
        // The frame: Cancel leaves it and the run as they are.
        answer_box(QMessageBox::Cancel);
        frame.close();
        QVERIFY(frame.isVisible() && !frame.run_over() && c.unsaved());
        // Computed again, the recording keeps the correction held.
        QVERIFY(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 2 "));
        trigger(frame, "compute");
        QTRY_VERIFY_WITH_TIMEOUT(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - median of "), WAIT_MS);
        wait_for_read(frame, COMMAND);
        QVERIFY(c.unsaved() && !c.shown(1).map_time(6));
        // Save, then close and discard the unsaved results, as before.
        asked.clear();
        answer_box(QMessageBox::Save);
        QTimer::singleShot(0, [&] { answer_box(QMessageBox::Close, &asked); });
        frame.close();
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        QVERIFY(asked.contains("activation times are not saved"));
        QFile f(frame.sidecar_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto kept = atmap::analysis::parse_edits(f.readAll().toStdString(), "demoedits.csv");
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept[0].lead, 6);
        QVERIFY(!kept[0].corrected);
    }

    // A dragged mark follows the mouse (drawn blue where the pointer is,
    // nothing kept yet); let go it snaps to the steepest fall within 4 ms,
    // or with Shift stays where it was let go. A lead with a known fall:
    // steepest 12 ms after the beat.
    void dragged_mark_follows_and_snaps() {
        auto rec = std::make_unique<atmap::RecordingState>();
        const int beat_row = 1000, lead = 5;
        for (int r = 1; r <= atmap::SAMPLE_ROWS; ++r)
            rec->SAMPLES(lead + atmap::LEAD_CHANNEL_OFFSET, r) =
                static_cast<int16_t>(std::lround(-1000 * std::tanh((r - beat_row - 12) / 3.0)));
        atmap::analysis::BeatRecord b;
        b.recording = "hand";
        b.beat = 1;
        b.time_ms = beat_row;
        b.at[lead - 1] = 12;
        QTemporaryDir dir;
        atmap::gui::BeatEditor in(*rec);
        in.set_beats("hand", {b}, dir.filePath("handedits.csv"));
        for (auto arrangement : {atmap::gui::Arrangement::Layout, atmap::gui::Arrangement::List}) {
            in.set_arrangement(arrangement);
            atmap::gui::Corrections& c = in.corrections();
            const QRect cell = atmap::gui::trace_cells(atmap::maps::default_layout(), arrangement).cell[lead - 1];
            const QRgb blue = qRgb(0, 70, 220);
            QWidget* t = in.traces();
            QCOMPARE(pixels_in_column(t->grab().toImage(), in.point_of(lead, 40).x(), cell, blue), 0);
            QTest::mousePress(t, Qt::LeftButton, {}, in.point_of(lead, 12));
            QTest::mouseMove(t, in.point_of(lead, 40));
            QVERIFY(pixels_in_column(t->grab().toImage(), in.point_of(lead, 40).x(), cell, blue) > 20);
            QVERIFY(!c.unsaved());  // only shown while dragged
            QTest::mouseMove(t, in.point_of(lead, 9));
            QTest::mouseRelease(t, Qt::LeftButton, {}, in.point_of(lead, 9));
            QCOMPARE(c.shown(0).map_time(lead), std::optional<double>(12));
            QCOMPARE(c.shown(0).flags[lead - 1], atmap::analysis::LeadFlag::Edited);
            QCOMPARE(pixels_in_column(t->grab().toImage(), in.point_of(lead, 40).x(), cell, blue), 0);
            QTest::mousePress(t, Qt::LeftButton, Qt::ShiftModifier, in.point_of(lead, 12));
            QTest::mouseMove(t, in.point_of(lead, 30));
            QTest::mouseRelease(t, Qt::LeftButton, Qt::ShiftModifier, in.point_of(lead, 30));
            const double exact = *c.shown(0).map_time(lead);
            const double pixel_ms = 200.0 / (cell.width() - 8);
            QVERIFY2(std::abs(exact - 30) <= pixel_ms, qPrintable(QString::number(exact)));
            in.action("undo")->trigger();
            in.action("undo")->trigger();
            QVERIFY(c.edits().empty());
        }
    }

    // The traces' cells: the default layout is the 8 x 8 grid in lead order
    // with the scale under its bottom row; a layout of two panels puts each
    // panel's electrodes as they sit (y upward), one block beside the other,
    // without overlaps; the list is one lead under the other.
    void traces_follow_the_layout() {
        using atmap::gui::Arrangement;
        using atmap::gui::LAYOUT_CELL;
        using atmap::gui::trace_cells;
        const auto grid = trace_cells(atmap::maps::default_layout(), Arrangement::Layout);
        QCOMPARE(grid.cell[0].topLeft(), QPoint(0, 0));
        QCOMPARE(grid.cell[7].topLeft(), QPoint(7 * LAYOUT_CELL.width(), 0));
        QCOMPARE(grid.cell[56].topLeft(), QPoint(0, 7 * LAYOUT_CELL.height()));
        for (int k = 0; k < 64; ++k) QCOMPARE(grid.scale_under[k], k >= 56);
        QVERIFY(grid.titles.empty());

        // Front: 4 rows of 8 two units apart, leads 1..32; back: 32 leads at
        // three units, rows of 6 then a short row, leads 33..64, listed first.
        atmap::maps::Layout two;
        two.panels = {"back", "front"};
        for (int k = 0; k < 64; ++k) {
            const bool front = k < 32;
            const int i = front ? k : k - 32;
            const int across = front ? 8 : 6;
            const double unit = front ? 2.0 : 3.0;
            two.position[k] = {100 + unit * (i % across), -50 - unit * (i / across)};
            two.panel[k] = front ? 1 : 0;
        }
        const auto cells = trace_cells(two, Arrangement::Layout);
        for (int a = 0; a < 64; ++a)
            for (int b = a + 1; b < 64; ++b)
                QVERIFY2(!cells.cell[a].intersects(cells.cell[b]), qPrintable(QString("%1 %2").arg(a + 1).arg(b + 1)));
        int back_right = 0, front_left = 1 << 20;
        for (int k = 0; k < 64; ++k) {
            if (k >= 32) back_right = std::max(back_right, cells.cell[k].right());
            else front_left = std::min(front_left, cells.cell[k].left());
        }
        QVERIFY(back_right < front_left);
        QCOMPARE(cells.cell[1].left() - cells.cell[0].left(), LAYOUT_CELL.width());  // one step, one cell
        QCOMPARE(cells.cell[8].top() - cells.cell[0].top(), LAYOUT_CELL.height());     // the next row below
        QCOMPARE(cells.cell[32 + 6].topLeft() - cells.cell[32].topLeft(), QPoint(0, LAYOUT_CELL.height()));
        QVERIFY(cells.scale_under[24] && !cells.scale_under[16] && cells.scale_under[32 + 30]);
        QCOMPARE(cells.titles.size(), size_t(2));
        QCOMPARE(cells.titles[0].second, QString("back"));
        for (int k = 0; k < 64; ++k) QVERIFY(QRect(QPoint(0, 0), cells.size).contains(cells.cell[k]));

        const auto list = trace_cells(two, Arrangement::List);
        for (int k = 1; k < 64; ++k) {
            QCOMPARE(list.cell[k].left(), 0);
            QVERIFY(list.cell[k].top() >= list.cell[k - 1].bottom() + atmap::gui::SCALE_H);
            QVERIFY(list.scale_under[k]);
        }
    }

    // Recovery times asked for after a computation: the beats shown are
    // measured again, the Map window offers the recovery-time and ARI maps,
    // and the editor's traces run past the T wave with the recovery marks.
    void map_window_switches_measures() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/data/map"));
        QCOMPARE(QProcess::execute(SYNTH_BINARY, {"--out", dir.path() + "/data/map/demo.dat", "--recovery"}), 0);
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        start_and_play(session, {"1", "demo", "s", "@click 150 150", "y", "x", "c"});
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(frame.view(MAP_UNIT), WAIT_MS);
        QVERIFY(!frame.action("measure-rt")->isEnabled());
        QVERIFY(!frame.set_measure(atmap::maps::Measure::Recovery));
        const QImage at_median = frame.view(MAP_UNIT)->image();
        atmap::gui::BeatEditor* in = frame.edit_beat(1);
        QCOMPARE(in->last_ms(), 100);
        const QImage at_map = frame.view(MAP_UNIT)->image();

        frame.action("recovery")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(frame.action("measure-rt")->isEnabled(), WAIT_MS);
        QCOMPARE(in->last_ms(), 600);
        const atmap::analysis::BeatRecord b = in->corrections().automatic(0);
        int measured = 0;
        for (int k = 0; k < 64; ++k) measured += b.rt[k].has_value();
        QVERIFY(measured > 60);
        QVERIFY(*b.rt[0] > 150);
        frame.action("measure-rt")->trigger();
        QVERIFY2(frame.subwindow(MAP_UNIT)->windowTitle().endsWith(" - recovery time"),
                 qPrintable(frame.subwindow(MAP_UNIT)->windowTitle()));
        const QImage rt_map = frame.view(MAP_UNIT)->image();
        QVERIFY(rt_map != at_map);
        frame.action("measure-ari")->trigger();
        QVERIFY(frame.subwindow(MAP_UNIT)->windowTitle().endsWith(" - ARI"));
        QVERIFY(frame.view(MAP_UNIT)->image() != rt_map);
        frame.show_map(0);
        QVERIFY(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - median of "));
        if (const QString shot = qEnvironmentVariable("ATMAP_RECOVERY_SCREENSHOT"); !shot.isEmpty())
            in->grab().save(shot);
        frame.action("measure-at")->trigger();
        QCOMPARE(frame.view(MAP_UNIT)->image(), at_median);
        QVERIFY(in->close());
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.focus_window(COMMAND);
        perform(frame, "x");
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
    }

    // The Analysis menu's conditions, chosen before the name is read, give
    // the beats that atmap batch gives with the same conditions and
    // template: drift and hum removed, the planted flat lead flagged.
    void conditions_menu_matches_batch() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/data/map"));
        const QString recording = dir.path() + "/data/map/demo.dat";
        QCOMPARE(QProcess::execute(SYNTH_BINARY, {"--out", recording, "--drift", "500", "--hum", "100",
                                                  "--bad-flat", "20"}),
                 0);
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        frame.action("baseline")->setChecked(true);
        frame.action("mains-50")->setChecked(true);
        frame.action("detect-bad")->setChecked(true);
        start_and_play(session, {"1", "demo", "s", "@click 150 150", "y", "x", "c"});
        if (QTest::currentTestFailed()) return;
        QVERIFY(!frame.action("baseline")->isEnabled() && !frame.action("mains-60")->isEnabled());
        QVERIFY(frame.action("recovery")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(frame.view(MAP_UNIT), WAIT_MS);
        const std::vector<atmap::analysis::BeatRecord> shown = [&] {
            std::vector<atmap::analysis::BeatRecord> v;
            atmap::gui::Corrections& c = frame.edit_beat(1)->corrections();
            for (int i = 0; i < c.beat_count(); ++i) v.push_back(c.automatic(i));
            return v;
        }();
        const QString selected = selected_time(frame);
        frame.focus_window(COMMAND);
        perform(frame, "x");
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));

        auto batch = [&](const QStringList& conditions) {
            const QString table = dir.path() + "/table.csv";
            QStringList args = {"batch", recording, "--template", selected, "--no-charts", "--out", dir.path() + "/out", "--table", table};
            [&] { QCOMPARE(QProcess::execute(ATMAP_BINARY, args + conditions), 0); }();
            QFile t(table);
            t.open(QIODevice::ReadOnly);
            return atmap::analysis::parse_quality_table(t.readAll().toStdString(), "table.csv").beats;
        };
        const auto conditioned = batch({"--baseline", "--mains", "50", "--detect-bad"});
        QCOMPARE(conditioned.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].time_ms, conditioned[i].time_ms);
            QVERIFY(shown[i].at == conditioned[i].at);
            QVERIFY(shown[i].atf == conditioned[i].atf);
            QVERIFY(shown[i].flags == conditioned[i].flags);
            QCOMPARE(shown[i].flags[19], atmap::analysis::LeadFlag::BadFlat);
        }
        // Unconditioned, the same template measures otherwise.
        const auto raw = batch({});
        bool differs = raw.size() != shown.size();
        for (size_t i = 0; i < raw.size() && i < shown.size(); ++i) differs = differs || raw[i].atf != shown[i].atf;
        QVERIFY(differs);
    }

    // Closing the frame while the program waits ends the run through its end
    // sequence: the log holds what was written, as when the console's input ends.
    void closing_while_waiting_ends_the_run() {
        const QStringList script = {"1", "demo", "s", "@click 150 150", "y"};
        QTemporaryDir gui_dir, console_dir;
        QVERIFY(make_drive(gui_dir.path()) && make_drive(console_dir.path()));
        QVERIFY(run_console(console_dir.path(), script));
        QVERIFY(!outputs(console_dir.path())["demolog.txt"].isEmpty());

        GuiSession session({{'d', gui_dir.path().toStdString()}});
        Frame& frame = session.frame();
        start(session);
        for (const QString& line : script) {
            perform(frame, line);
            if (QTest::currentTestFailed()) return;
        }
        wait_for_read(frame, COMMAND);  // "exit (x)"
        frame.close();
        QVERIFY2(wait_until(frame, [&] { return !frame.isVisible(); }), where(frame));
        QVERIFY(frame.run_over() && !frame.run_failed());
        compare_outputs(gui_dir.path(), console_dir.path());
    }

    // A recording name typed in Japanese through the input method reaches the
    // program as Shift-JIS; the missing file stops the run with a report in
    // a message box, and the frame stays open.
    void input_error_is_shown_and_the_frame_stays() {
        QTemporaryDir dir;
        QVERIFY(make_drive(dir.path()));
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        start(session);
        type_line(frame, "1");
        wait_for_read(frame, MAIN);
        if (QTest::currentTestFailed()) return;
        QWidget* target = QApplication::focusWidget();
        QCOMPARE(target, frame.view(MAIN));
        const QImage before = target->grab().toImage();
        QInputMethodEvent typed;
        typed.setCommitString(QString::fromUtf8("心電"));
        QApplication::sendEvent(target, &typed);
        // The line being typed is on screen before it is ended.
        QVERIFY(target->grab().toImage() != before);
        QTest::keyClick(target, Qt::Key_Return);

        QVERIFY(wait_until(frame, [&] { return frame.run_over(); }));
        QVERIFY2(frame.run_failed(), where(frame));
        QVERIFY(frame.isVisible());
        QMessageBox* box = frame.findChild<QMessageBox*>();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), WAIT_MS);
        QVERIFY2(box->text().contains(QString::fromUtf8("d:\\data\\map\\心電.dat")), qPrintable(box->text()));
        box->accept();
        frame.close();
        QVERIFY(!frame.isVisible());
    }

    // A chart image whose name is taken by a folder is reported in a box that
    // leaves the run going; the run ends with status 4's flag. Two computes
    // fill three pages: the finished ones are freed by the program and still
    // shown by the frame.
    void unwritten_image_is_shown_and_the_run_goes_on() {
        QTemporaryDir dir;
        QVERIFY(make_drive(dir.path()));
        QVERIFY(QDir().mkpath(dir.path() + "/data/map/demoat1.bmp"));
        GuiSession session({{'d', dir.path().toStdString()}});
        Frame& frame = session.frame();
        start(session);
        for (const QString& line : QStringList{"1", "demo", "s", "@click 150 150", "y", "x", "c"}) {
            perform(frame, line);
            if (QTest::currentTestFailed()) return;
        }
        wait_for_read(frame, COMMAND);
        if (QTest::currentTestFailed()) return;
        QMessageBox* box = frame.findChild<QMessageBox*>();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), WAIT_MS);
        QVERIFY2(box->text().contains("cannot write d:\\data\\map\\demoat1.bmp: Is a directory"), qPrintable(box->text()));
        QVERIFY(!box->isModal());
        QVERIFY(!frame.run_over());
        QVERIFY(session.output_missing());
        box->accept();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == frame.view(COMMAND), WAIT_MS);
        type_line(frame, "c");
        wait_for_read(frame, COMMAND);
        if (QTest::currentTestFailed()) return;
        for (int unit : {14, 15, 16}) {
            QVERIFY2(frame.view(unit), qPrintable(QString::number(unit)));
            const QImage page = frame.view(unit)->image();
            QVERIFY(!page.isNull());
            int drawn = 0;  // its first tile
            for (int y = 20; y < 190; ++y)
                for (int x = 50; x <= 150; ++x) drawn += page.pixel(x, y) != qRgb(255, 255, 255);
            QVERIFY2(drawn > 50, qPrintable(QString::number(unit)));
        }
        type_line(frame, "x");
        QVERIFY(wait_until(frame, [&] { return frame.run_over(); }));
        QVERIFY(!frame.run_failed());
        QVERIFY(QFile::exists(dir.path() + "/data/map/demoat2.bmp"));
        frame.close();
    }
};

// Qt wants a private runtime folder; the test makes its own.
int main(int argc, char** argv) {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GuiSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_session_test.moc"
