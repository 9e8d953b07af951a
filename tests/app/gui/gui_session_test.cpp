// Whole sessions driven through the desktop front end, offscreen: answers
// typed as key events into the focused window, a selection made by a click
// at a pixel of the command window. The files a session leaves (activation
// times, log, chart images) must be byte for byte those of the console
// front end given the same script.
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
#include <QtTest>

#include <cstdlib>
#include <map>

#include "app/gui/session.hpp"
#include "platform/window.hpp"

using atmap::gui::Frame;
using atmap::gui::GuiSession;
using atmap::gui::MAP_UNIT;
using atmap::gui::NO_UNIT;

namespace {

constexpr int COMMAND = 12;
constexpr int MAIN = -1;
constexpr int WAIT_MS = 60000;  // stops a hung run; generous for a sanitizer build, nothing is timed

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
        type_line(frame, "x");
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
        QVERIFY(frame.subwindow(14)->windowTitle().startsWith("Chart page 1 (unit 14)"));
        QVERIFY(frame.fit_to_window());  // the pages arranged and scaled at the end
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
        QVERIFY(messages.contains(" select(s), compute all(c), save(d), back(o), exit(x)\n"));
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
        QTRY_VERIFY(frame.view(MAP_UNIT));
        QVERIFY2(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - median of "),
                 qPrintable(frame.subwindow(MAP_UNIT)->windowTitle()));
        const QImage median = frame.view(MAP_UNIT)->image();
        QCOMPARE(median.size(), QSize(570, 518));
        const QRect area(QPoint(0, 0), frame.area()->viewport()->size());
        QCOMPARE(frame.subwindow(MAP_UNIT)->geometry().bottomRight(), area.bottomRight());
        QCOMPARE(QApplication::focusWidget(), frame.view(COMMAND));  // the menu still has the keyboard

        // Beat 3's tile: the third of the first column of page 1, wave from (50, 300).
        QTest::mouseClick(frame.view(14), Qt::LeftButton, {}, QPoint(70, 300));
        QTRY_VERIFY(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 3 "));
        QVERIFY(frame.view(MAP_UNIT)->image() != median);
        QTest::mouseClick(frame.view(14), Qt::LeftButton, {}, QPoint(960, 700));  // no tile there
        QVERIFY(frame.subwindow(MAP_UNIT)->windowTitle().startsWith("Map - beat 3 "));
        const QString shot = qEnvironmentVariable("ATMAP_MAP_SCREENSHOT");
        if (!shot.isEmpty()) frame.grab().save(shot);
        frame.focus_window(COMMAND);  // the click took the focus to the page; the operator comes back
        perform(frame, "x");
        QVERIFY2(wait_until(frame, [&] { return frame.run_over(); }), where(frame));
        QVERIFY(!frame.run_failed());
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
        QTRY_VERIFY(box->isVisible());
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
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().contains("cannot write d:\\data\\map\\demoat1.bmp: Is a directory"), qPrintable(box->text()));
        QVERIFY(!box->isModal());
        QVERIFY(!frame.run_over());
        QVERIFY(session.output_missing());
        box->accept();
        QTRY_VERIFY(QApplication::focusWidget() == frame.view(COMMAND));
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
