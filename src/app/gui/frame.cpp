// The frame window: its menus, its child windows and the routing of keys
// and presses. Each child shows the last picture the program's thread
// posted for its window; the frame keeps the line being typed, which the
// reading window's view draws over its picture.
#include "app/gui/frame.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QClipboard>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QToolBar>
#include <QFileDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>

#include "analysis/edits.hpp"
#include "common/error.hpp"
#include "app/gui/layout.hpp"
#include "common/constants.hpp"
#include "common/sjis.hpp"
#include "common/version.hpp"
#include "platform/window.hpp"

namespace atmap::gui {

namespace {

// A scroll area whose preferred size is its whole surface, so that a child
// window opens at 1:1 when the frame has room for it.
class SurfaceScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The hint is the surface's size plus the frame on both sides; with a 640×400 surface and a
    // frame width of 1 it is 642×402, and with no widget the base hint is used.
    QSize sizeHint() const override {
        const int f = 2 * frameWidth();
        return widget() ? widget()->size() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

}  // namespace

// The status labels are created before `set_status` and `update_actions`, which read them and the
// letter actions built above.
Frame::Frame(Bridge& bridge, QString data_folder) : bridge_(bridge), data_folder_(std::move(data_folder)) {
    setWindowTitle(QStringLiteral("atmap"));
    area_ = new QMdiArea(this);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(area_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open recording..."), this, [this] {
        // A cancelled dialog returns an empty path and nothing is opened; the dialog starts in the
        // data folder, which a successful open moves.
        const QString path = QFileDialog::getOpenFileName(this, tr("Open recording"), data_folder_,
                                                          tr("Recordings (*.dat)"));
        if (!path.isEmpty()) open_recording(path);
    });
    open->setShortcut(QKeySequence::Open);
    QAction* save = file->addAction(tr("&Save window picture as PNG..."), this, &Frame::save_active_picture);
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setShortcut(QKeySequence::Quit);

    // The messages panel: every record written to any window, in order.
    messages_ = new QPlainTextEdit(this);
    // The panel is only read and copied: click focus keeps the keyboard from wandering into it, so
    // key presses reach the frame's `keyPressEvent`.
    messages_->setReadOnly(true);
    messages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messages_->setFocusPolicy(Qt::ClickFocus);
    messages_->setFont(QFont(QStringLiteral("IPAGothic")));
    auto* dock = new QDockWidget(tr("Messages"), this);
    dock->setObjectName(QStringLiteral("messages"));
    dock->setWidget(messages_);
    addDockWidget(Qt::BottomDockWidgetArea, dock);

    // The menu's commands and the yes/no answers as buttons.
    QToolBar* bar = addToolBar(tr("Commands"));
    bar->setObjectName(QStringLiteral("commands"));
    // Each letter's action is kept in `letter_actions_`, so `update_actions` can enable exactly
    // the answers the current prompt takes.
    const struct {
        QChar letter;
        const char* name;
        const char* label;
    } buttons[] = {{QLatin1Char('s'), "select", "Select (s)"}, {QLatin1Char('c'), "compute", "Compute (c)"},
                   {QLatin1Char('d'), "save", "Save (d)"},     {QLatin1Char('x'), "exit", "Exit (x)"},
                   {QLatin1Char('y'), "yes", "Yes (y)"},       {QLatin1Char('n'), "no", "No (n)"}};
    for (const auto& b : buttons) {
        // A separator splits the menu commands from the yes/no answers.
        if (b.letter == QLatin1Char('y')) bar->addSeparator();
        // A click goes through `answer`, which refuses a letter the current prompt does not take.
        QAction* a = bar->addAction(tr(b.label), this, [this, l = b.letter] { answer(l); });
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(tr("Types %1 and Enter where the program asks").arg(b.letter));
        letter_actions_[b.letter] = a;
    }

    QMenu* view_menu = menuBar()->addMenu(tr("&View"));
    guides_action_ = view_menu->addAction(tr("&Guides on the home view"));
    guides_action_->setObjectName(QStringLiteral("guides"));
    guides_action_->setCheckable(true);
    guides_action_->setChecked(true);
    connect(guides_action_, &QAction::toggled, this, [this] {
        // Only the command view draws the guides, so only it is repainted.
        if (SurfaceView* v = view(COMMAND_UNIT)) v->update();
    });
    fit_action_ = view_menu->addAction(tr("&Scale pictures to fit their windows"));
    fit_action_->setObjectName(QStringLiteral("fit"));
    fit_action_->setCheckable(true);
    connect(fit_action_, &QAction::toggled, this, [this](bool on) {
        for (auto& [unit, c] : children_) {
            // Resizable scroll areas make each view follow its window's size, and the view then
            // scales its picture; turned off, views keep their fixed surface size and scroll.
            if (auto* scroll = qobject_cast<QScrollArea*>(c.sub->widget())) scroll->setWidgetResizable(on);
            c.view->set_fit(on);
        }
    });
    QAction* editor = view_menu->addAction(tr("&Beat editor"), this, [this] { edit_beat(); });
    editor->setObjectName(QStringLiteral("editor"));
    editor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    view_menu->addSeparator();
    view_menu->addAction(dock->toggleViewAction());
    view_menu->addAction(tr("&Copy messages"), this, [this] { QGuiApplication::clipboard()->setText(messages()); });
    view_menu->addAction(tr("Save &messages..."), this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, tr("Save messages"),
                                                          data_folder_ + QStringLiteral("/messages.txt"),
                                                          tr("Text files (*.txt)"));
        if (name.isEmpty()) return;
        // QSaveFile writes to a temporary file and replaces the target only on `commit`, so a
        // failed open, write or commit leaves any earlier file as it was and brings up the
        // warning.
        QSaveFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(messages().toUtf8()) < 0 || !f.commit())
            QMessageBox::warning(this, tr("atmap"), tr("The messages could not be saved as %1.").arg(name));
    });

    // The analysis' conditions: never the program's dialog, which stays as it has always been.
    QMenu* analysis = menuBar()->addMenu(tr("&Analysis"));
    // `flag` points at one bool of `AnalysisChoice`; each toggle writes that field and tells the
    // listener through `analysis_changed`.
    auto toggle = [&](QMenu* menu, const char* name, const QString& text, const QString& tip, bool AnalysisChoice::*flag) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setStatusTip(tip);
        a->setToolTip(tip);
        connect(a, &QAction::toggled, this, [this, flag](bool on) {
            analysis_.*flag = on;
            analysis_changed();
        });
        return a;
    };
    const QString on_read = tr("Applies to the recording as it is read: the home view, the charts and the saved times see the conditioned signals");
    QAction* baseline = analysis->addAction(tr("Remove &baseline wander (high-pass 0.5 Hz)"));
    baseline->setObjectName(QStringLiteral("baseline"));
    baseline->setCheckable(true);
    baseline->setStatusTip(on_read);
    baseline->setToolTip(on_read);
    // Baseline is set by hand rather than through `toggle` because its field lives inside
    // `conditioning`, not in `AnalysisChoice` itself.
    connect(baseline, &QAction::toggled, this, [this](bool on) {
        analysis_.conditioning.baseline = on;
        analysis_changed();
    });
    conditioning_actions_.push_back(baseline);
    QMenu* mains = analysis->addMenu(tr("&Mains hum"));
    auto* mains_group = new QActionGroup(this);
    for (int hz : {0, 50, 60}) {
        QAction* a = mains->addAction(hz == 0    ? tr("&Leave it")
                                      : hz == 50 ? tr("Remove 50 Hz and its harmonics")
                                                 : tr("Remove 60 Hz and its harmonics"));
        a->setObjectName(QStringLiteral("mains-%1").arg(hz));
        a->setCheckable(true);
        a->setChecked(hz == 0);
        a->setStatusTip(on_read);
        a->setToolTip(on_read);
        mains_group->addAction(a);
        // In an exclusive group a switch fires two toggles, e.g. 50 → 60 gives toggled(false) for
        // 50 and toggled(true) for 60; only the newly checked action writes, so the listener is
        // told once.
        connect(a, &QAction::toggled, this, [this, hz](bool on) {
            if (!on) return;
            analysis_.conditioning.mains = hz;
            analysis_changed();
        });
        // Kept so `recording_read` can disable every conditioning choice once the recording has
        // been read.
        conditioning_actions_.push_back(a);
    }
    analysis->addSeparator();
    const QString on_beats = tr("Applies to the computed beats: their flags, maps and traces");
    toggle(analysis, "detect-bad", tr("&Detect bad leads"), on_beats, &AnalysisChoice::detect_bad);
    toggle(analysis, "recovery", tr("Measure &recovery times"), on_beats, &AnalysisChoice::recovery);

    QMenu* map_menu = menuBar()->addMenu(tr("&Map"));
    auto* measures = new QActionGroup(this);
    const struct {
        maps::Measure measure;
        const char* label;
    } shown[] = {{maps::Measure::Activation, "&Activation time"},
                 {maps::Measure::Recovery, "&Recovery time"},
                 {maps::Measure::Ari, "A&RI (recovery minus activation)"}};
    for (const auto& m : shown) {
        QAction* a = map_menu->addAction(tr(m.label));
        a->setObjectName(QStringLiteral("measure-") + QString::fromStdString(maps::measure_code(m.measure)));
        a->setCheckable(true);
        a->setChecked(m.measure == maps::Measure::Activation);
        measures->addAction(a);
        // `triggered` rather than `toggled`: `set_measure` may refuse, and
        // `update_measure_actions` then puts the check back on the measure in use.
        connect(a, &QAction::triggered, this, [this, m = m.measure] { set_measure(m); });
        measure_actions_[m.measure] = a;
    }
    map_menu->addSeparator();
    QAction* layout_action = map_menu->addAction(tr("Electrode &layout..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Electrode layout"), data_folder_,
                                                          tr("Layouts (*.csv)"));
        if (!path.isEmpty()) load_layout(path);
    });
    layout_action->setObjectName(QStringLiteral("layout"));
    // The measure actions are brought in line with `map_` before any beats arrive.
    update_measure_actions();

    window_menu_ = menuBar()->addMenu(tr("&Window"));
    // The window list is rebuilt every time the menu opens, so it always matches the current
    // sub-windows.
    connect(window_menu_, &QMenu::aboutToShow, this, &Frame::fill_window_menu);
    fill_window_menu();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About atmap"), this, &Frame::about);

    status_ = new QLabel(this);
    // The run's status stretches on the left; the compute and conditioning summaries stay at the
    // right edge.
    statusBar()->addWidget(status_, 1);
    compute_status_ = new QLabel(this);
    statusBar()->addPermanentWidget(compute_status_);
    conditions_status_ = new QLabel(this);
    statusBar()->addPermanentWidget(conditions_status_);
    set_status();
    update_actions();
}

QString Frame::messages() const { return messages_->toPlainText(); }

QAction* Frame::action(const QString& name) const { return findChild<QAction*>(name); }

bool Frame::fit_to_window() const { return fit_action_->isChecked(); }

// Blank records (one per charted tile) say nothing to a reader of the panel.
void Frame::add_message(const QString& line) {
    if (!line.trimmed().isEmpty()) messages_->appendPlainText(line);
}

// The typed answer after the prompt it answers, as a terminal shows it.
void Frame::echo_answer(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    // The text is added at the end of the last line without a line break, so the answer follows
    // its prompt; blank answers are not echoed.
    QTextCursor end = messages_->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral(" ") + text);
}

void Frame::computed(int candidates, int matched, float corr_min) {
    // Example: 12 of 40 matched at 0.9 shows "12 of 40 candidates matched at coefficient 0.9 or
    // more", the coefficient to six significant digits.
    if (candidates == 0) return;  // refused: nothing was computed
    compute_status_->setText(tr("%1 of %2 candidates matched at coefficient %3 or more")
                                 .arg(matched)
                                 .arg(candidates)
                                 .arg(QString::number(double(corr_min), 'g', 6)));
    // Marks results to save only when some beat matched; `closeEvent` asks before discarding them,
    // and `deliver` clears the mark on a save command.
    unsaved_ = matched > 0;
}

void Frame::show_guide(const HomeGuide& guide, bool awaiting_press) {
    guide_ = guide;
    guide_valid_ = true;
    // Kept so that `guides_shown` can tell a press prompt from a menu prompt.
    guide_press_ = awaiting_press;
    if (SurfaceView* v = view(COMMAND_UNIT)) v->update();
}

bool Frame::guides_shown() const {
    if (!guides_action_->isChecked() || !guide_valid_) return false;
    // At a press prompt the guide is shown only while the command window itself awaits the press;
    // otherwise only while it reads the menu.
    if (guide_press_) return press_unit_ == COMMAND_UNIT;
    return reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Menu;
}

int Frame::candidate_at(int x) const { return gui::candidate_at(guide_, x); }

bool Frame::open_recording(const QString& path) {
    std::string error;
    const std::optional<app::RecordingName> name = app::recording_name(path.toStdString(), error);
    QString refusal;
    // A refusal comes from an unreadable name, or from the bridge once the program has read the
    // name; either is shown in a non-modal box that deletes itself.
    if (!name)
        refusal = QString::fromStdString(error);
    else if (!bridge_.deliver_open(*name))
        refusal = tr("The recording's name has been read already; this run goes on with it. "
                     "Start atmap again to open %1.").arg(path);
    if (!refusal.isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Open recording"), refusal, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    // Only a successful open moves the data folder, so later dialogs start in the recording's
    // folder.
    data_folder_ = QString::fromStdString(name->folder);
    return true;
}

bool Frame::answer(QChar letter) {
    // The check is case-insensitive, but the letter is delivered as given: a capital S is sent as
    // "S".
    const QChar l = letter.toLower();
    const bool menu_letter = l == QLatin1Char('s') || l == QLatin1Char('c') || l == QLatin1Char('d') || l == QLatin1Char('x');
    const bool yes_no = l == QLatin1Char('y') || l == QLatin1Char('n');
    // The exit prompt after a selection takes an x as the menu does.
    const bool exit_prompt = reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Exit && l == QLatin1Char('x');
    // Menu letters answer only the menu prompt in the command window, except x, which also answers
    // its exit prompt; y and n answer any window awaiting yes/no; any other letter returns false
    // so the caller types it.
    if (menu_letter && !exit_prompt && !(reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Menu)) return false;
    if (yes_no && !(reading_unit_ != NO_UNIT && awaited_ == Awaits::YesNo)) return false;
    if (!menu_letter && !yes_no) return false;
    pending_.text = QString(letter);
    deliver(pending_.text);
    return true;
}

void Frame::update_actions() {
    const bool menu = reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Menu;
    const bool yes_no = reading_unit_ != NO_UNIT && awaited_ == Awaits::YesNo;
    const bool exit_prompt = reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Exit;
    // Mirrors `answer`'s rules: y and n with a yes/no prompt, the others at the menu, and x also
    // at the exit prompt.
    for (auto& [letter, a] : letter_actions_)
        a->setEnabled(letter == QLatin1Char('y') || letter == QLatin1Char('n') ? yes_no
                                                                               : menu || (exit_prompt && letter == QLatin1Char('x')));
}

QString Frame::title_for(int unit, const QString& caption) const {
    if (unit == platform::MAIN_UNIT) return tr("Main window");
    if (unit == COMMAND_UNIT) return tr("Commands (unit %1)").arg(unit);
    if (unit == MAP_UNIT) return caption;  // the frame's own window: its caption says what it shows
    // Chart pages are numbered from 1: unit FIRST_CHART_UNIT + 2 is "Chart page 3"; a caption of
    // the form "Unit …" is left off as saying nothing more.
    QString t = tr("Chart page %1 (unit %2)").arg(unit - FIRST_CHART_UNIT + 1).arg(unit);
    if (!caption.isEmpty() && !caption.startsWith(QStringLiteral("Unit "))) t += QStringLiteral(": ") + caption;
    return t;
}

// At the end of the run: every window tiled, each picture scaled to its tile.
void Frame::arrange_pages() {
    area_->tileSubWindows();
    // Checking fit runs its toggle handler, which makes every picture follow its tile; if fit is
    // already checked no toggle fires and nothing else changes.
    fit_action_->setChecked(true);
}

void Frame::place_on_screen() {
    // The frame takes the primary screen's available area before maximizing; without a screen it
    // only maximizes.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    showMaximized();
}

SurfaceView* Frame::view(int unit) const {
    auto it = children_.find(unit);
    return it == children_.end() ? nullptr : it->second.view;
}

QMdiSubWindow* Frame::subwindow(int unit) const {
    auto it = children_.find(unit);
    return it == children_.end() ? nullptr : it->second.sub;
}

// `operator[]` creates the entry; the view is fixed at the surface's size so the scroll area
// scrolls rather than scales, unless fit is on.
Frame::Child& Frame::create_child(int unit, const QString& caption, QSize surface) {
    Child& c = children_[unit];
    c.view = new SurfaceView(*this, unit);
    c.view->setFixedSize(surface);
    auto* scroll = new SurfaceScroll;
    scroll->setWidget(c.view);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Focusing the sub-window hands the focus to the view, which `activate` relies on.
    scroll->setFocusProxy(c.view);
    // The program closes its windows; the operator cannot.
    c.sub = area_->addSubWindow(scroll, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowMinMaxButtonsHint);
    c.sub->setWindowTitle(title_for(unit, caption));
    // The sub-window is not deleted when closed; only `remove_window` deletes it, with
    // `deleteLater`.
    c.sub->setAttribute(Qt::WA_DeleteOnClose, false);
    if (fit_to_window()) {
        scroll->setWidgetResizable(true);
        c.view->set_fit(true);
    }
    place_child(unit, c.sub);
    c.sub->show();
    return c;
}

// The policy is layout.cpp's; the frame measures and applies it.
void Frame::place_child(int unit, QMdiSubWindow* sub) {
    ChildRoom r;
    r.room = area_->viewport()->size();
    r.hint = sub->sizeHint();
    // The size a sub-window would have around a unit-sized surface: its own hint, less the
    // widget's hint, plus the unit surface.
    r.unit_size = r.hint - sub->widget()->sizeHint() + QSize(platform::UNIT_SURFACE_WIDTH, platform::UNIT_SURFACE_HEIGHT);
    r.scroll_bar = sub->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (const QMdiSubWindow* main = subwindow(platform::MAIN_UNIT)) r.main_bottom = main->geometry().bottom();
    const bool chart = unit != COMMAND_UNIT && unit != platform::MAIN_UNIT && unit != MAP_UNIT;
    // Each chart page gets the next index from `charts_placed_`; every other window gets 0 and
    // leaves the count unchanged.
    const Placement p = gui::place_child(unit, r, chart ? charts_placed_++ : 0);
    sub->resize(p.size);
    sub->move(p.at);
}

void Frame::show_picture(int unit, const QString& caption, const QImage& image, bool crosshair) {
    auto it = children_.find(unit);
    // The first picture of a unit creates its window, sized to that picture.
    Child& c = it != children_.end() ? it->second : create_child(unit, caption, image.size());
    // The title is set only when it changes.
    if (const QString title = title_for(unit, caption); c.sub->windowTitle() != title) c.sub->setWindowTitle(title);
    c.view->set_image(image);
    c.view->setCursor(crosshair ? Qt::CrossCursor : Qt::ArrowCursor);
    // A line ended here has now been echoed by the program itself.
    if (unit != reading_unit_) c.view->clear_overlay();
}

void Frame::remove_window(int unit) {
    auto it = children_.find(unit);
    if (it == children_.end()) return;
    QMdiSubWindow* sub = it->second.sub;
    // The geometry is taken before removal, so the chart pages can be laid out in the space the
    // window leaves.
    const QRect freed = sub->geometry();
    children_.erase(it);
    // Input pointing at the removed window is cleared, so no key or press is routed to it.
    if (reading_unit_ == unit) reading_unit_ = NO_UNIT;
    if (press_unit_ == unit) press_unit_ = NO_UNIT;
    area_->removeSubWindow(sub);
    sub->deleteLater();
    // At the end of the run the chart pages, the run's pictures, take the
    // command window's place, cascaded to the left, the last page in front.
    if (unit == COMMAND_UNIT) {
        std::vector<QMdiSubWindow*> pages;
        // Maximized and minimized windows keep their state; every other chart page is placed.
        for (auto& [u, c] : children_)
            if (u != platform::MAIN_UNIT && u != MAP_UNIT && !c.sub->isMaximized() && !c.sub->isMinimized()) pages.push_back(c.sub);
        const std::vector<QRect> places =
            pages_in_place_of(freed, static_cast<int>(pages.size()), area_->viewport()->size());
        for (size_t k = 0; k < pages.size(); ++k) {
            pages[k]->setGeometry(places[k]);
            // Each page is activated in turn, so the last one placed ends up in front.
            area_->setActiveSubWindow(pages[k]);
        }
    }
    set_status();
}

void Frame::activate(int unit) {
    QMdiSubWindow* sub = subwindow(unit);
    if (!sub) return;
    // A minimized window is restored before it is activated.
    if (sub->isMinimized()) sub->showNormal();
    if (area_->activeSubWindow() != sub) area_->setActiveSubWindow(sub);
    // The window that reads comes to the front; the Map window stays above it.
    if (QMdiSubWindow* map = subwindow(MAP_UNIT); map && map != sub) map->raise();
    // `view` cannot be null here: the view and its sub-window are created together in one entry.
    view(unit)->setFocus(Qt::OtherFocusReason);
}

void Frame::focus_window(int unit) { activate(unit); }

void Frame::begin_read(int unit, QPoint text_position, QRgb text_colour, QRgb background, Awaits awaited) {
    reading_unit_ = unit;
    awaited_ = awaited;
    // A new read starts from an empty line with the caret shown.
    pending_ = TypedLine{QString(), text_position, text_colour, background, true};
    activate(unit);
    show_pending();
    set_status();
    update_actions();
    // The command view is repainted because whether it shows the guides depends on the reading
    // unit and the prompt.
    if (SurfaceView* v = view(COMMAND_UNIT)) v->update();
}

void Frame::end_read() {
    if (SurfaceView* v = view(reading_unit_)) v->clear_overlay();
    reading_unit_ = NO_UNIT;
    // The prompt goes back to `Line`, so no menu or yes/no button stays enabled.
    awaited_ = Awaits::Line;
    set_status();
    update_actions();
}

void Frame::begin_press(int unit) {
    press_unit_ = unit;
    activate(unit);
    set_status();
    if (SurfaceView* v = view(unit)) v->update();
}

void Frame::show_pending() {
    SurfaceView* v = view(reading_unit_);
    if (!v) return;
    v->set_overlay(pending_);
    // Keep the caret in sight when the window is smaller than its surface.
    if (auto* scroll = qobject_cast<QScrollArea*>(subwindow(reading_unit_)->widget()))
        scroll->ensureVisible(pending_.end_x(), pending_.at.y() + platform::CELL_HEIGHT / 2, 16, platform::CELL_HEIGHT);
}

void Frame::type_key(QKeyEvent* e) {
    // Ignored keys propagate to the parent as usual.
    if (reading_unit_ == NO_UNIT) {
        e->ignore();
        return;
    }
    activate(reading_unit_);
    // In the command window a single key answers the menu (s, c, d, x) or a
    // yes/no question (y, n) when nothing has been typed yet; the Enter an
    // operator may type after it is a blank line, which a free-form read
    // skips. The dialog's fixed-column reads would take it for 0, so there
    // keys type as ever.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Keypad is masked so a keypad key still counts as plain; Ctrl or Alt chords never answer, and
    // a key `answer` refuses falls through to ordinary typing.
    if (reading_unit_ == COMMAND_UNIT && pending_.text.isEmpty() && (mods == Qt::NoModifier || mods == Qt::ShiftModifier) && e->text().size() == 1 &&
        answer(e->text().at(0)))
        return;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        deliver(pending_.text);
        return;
    case Qt::Key_Backspace:
        // A character outside the basic plane is two UTF-16 units, so a trailing low surrogate
        // removes both.
        if (!pending_.text.isEmpty()) pending_.text.chop(pending_.text.back().isLowSurrogate() ? 2 : 1);
        show_pending();
        return;
    default:
        break;
    }
    QString text;
    if (e->matches(QKeySequence::Paste))
        text = QGuiApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0);
    else
        text = e->text();
    // Keys with no text, such as arrows, are ignored and propagate.
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    type_text(text);
}

void Frame::deliver(const QString& text) {
    // The text goes out in Shift JIS, converted through UTF-8.
    const std::string line = to_sjis(text.toStdString());
    // The typed text stays in view until the program's echo arrives.
    pending_.text = text;
    pending_.caret = false;
    // With the caret off, the typed text stays drawn until the next picture for this window
    // arrives and `show_picture` clears it.
    if (SurfaceView* v = view(reading_unit_)) v->set_overlay(pending_);
    echo_answer(text);
    // A save command ends with the results saved or, declined, discarded.
    if (reading_unit_ == COMMAND_UNIT && awaited_ == Awaits::Menu) {
        const QString word = text.trimmed().section(QLatin1Char(' '), 0, 0);
        // The save command is told by its first word: "d results" gives "d" and clears the unsaved
        // mark.
        if (word == QStringLiteral("d") || word == QStringLiteral("D")) unsaved_ = false;
    }
    // The read is over on this side before the program's thread is woken, so keys typed now are
    // ignored until the next `begin_read`.
    reading_unit_ = NO_UNIT;
    awaited_ = Awaits::Line;
    pending_.text.clear();
    set_status();
    update_actions();
    if (SurfaceView* v = view(COMMAND_UNIT)) v->update();
    // Last: anything the woken program thread queues runs on this thread only after this method
    // returns.
    bridge_.deliver_line(line);
}

void Frame::type_text(const QString& text) {
    if (reading_unit_ == NO_UNIT) return;
    for (QChar c : text)
        if (c.isPrint()) pending_.text += c;
    show_pending();
}

void Frame::press(int unit, QMouseEvent* e) {
    // A click on a beat's tile on a chart page shows that beat's map.
    if (unit >= FIRST_CHART_UNIT && unit != press_unit_ && e->button() == Qt::LeftButton) {
        // Under View > Scale pictures the view is not 1:1: the tile is found on the surface.
        const SurfaceView* v = view(unit);
        // With fit on, the click is mapped back to surface coordinates so the right tile is found.
        const QPoint at = v ? v->surface_point(e->position()) : e->position().toPoint();
        if (const int beat = map_.beat_at(unit, at.x(), at.y())) {
            show_map(beat);
            // The editor follows the clicked beat only when it is already open.
            if (editor_ && editor_->isVisible()) edit_beat(beat);
        }
        return;
    }
    // A click on the Map window opens the editor at the beat it shows.
    if (unit == MAP_UNIT && e->button() == Qt::LeftButton) {
        edit_beat();
        return;
    }
    // Otherwise a click counts only in the window awaiting a press.
    if (press_unit_ == NO_UNIT || unit != press_unit_) return;
    platform::MouseButton button;
    if (e->button() == Qt::LeftButton)
        button = platform::MouseButton::Left;
    else if (e->button() == Qt::RightButton)
        button = platform::MouseButton::Right;
    else
        return;
    SurfaceView* v = view(unit);
    const QPoint at = v ? v->surface_point(e->position()) : QPoint();
    // A click on the scroll area's margin, outside the image, is not a press.
    if (!v || !QRect(QPoint(0, 0), v->image().size()).contains(at)) return;
    // Cleared before delivering, so a second click cannot be delivered for the same prompt.
    press_unit_ = NO_UNIT;
    set_status();
    bridge_.deliver_press({button, at.x(), at.y()});
}

void Frame::show_beats(const QString& recording, std::vector<analysis::BeatRecord> beats,
                       std::vector<display::ChartTile> tiles) {
    beats_recording_ = recording;
    automatic_beats_ = std::move(beats);
    tiles_ = std::move(tiles);
    // The corrections kept for the recording come back with its beats.
    if (editor_) editor_->set_beats(recording.toStdString(), automatic_beats_, sidecar_path());
    else if (QFile::exists(sidecar_path())) make_editor();
    refresh_maps();
    show_map(0);
}

QString Frame::sidecar_path() const {
    // The sidecar sits beside `<data folder>/<recording>.dat`, by the path `edits_path` gives.
    const std::filesystem::path recording = std::filesystem::path(data_folder_.toStdString()) /
                                            (beats_recording_.toStdString() + ".dat");
    return QString::fromStdString(analysis::edits_path(recording).string());
}

// The maps as corrected: each beat with its corrections, the excluded out of the median.
void Frame::refresh_maps() {
    std::vector<analysis::BeatRecord> shown = automatic_beats_;
    std::vector<bool> excluded(shown.size(), false);
    // Without an editor every beat is shown as computed and none is excluded.
    if (editor_)
        for (size_t i = 0; i < shown.size(); ++i) {
            shown[i] = editor_->corrections().shown(static_cast<int>(i));
            excluded[i] = editor_->corrections().excluded(static_cast<int>(i));
        }
    map_.set_beats(beats_recording_, std::move(shown), tiles_, std::move(excluded));
    update_measure_actions();
}

void Frame::make_editor() {
    // Built once, and only once a recording and its beats exist; callers check `editor_`
    // afterwards.
    if (editor_ || !recording_ || automatic_beats_.empty()) return;
    editor_ = new BeatEditor(*recording_, this);
    editor_->set_layout(layout_);
    editor_->set_beats(beats_recording_.toStdString(), automatic_beats_, sidecar_path());
    connect(editor_, &BeatEditor::changed, this, [this](int b) {
        refresh_maps();
        show_map(b + 1);
    });
}

BeatEditor* Frame::edit_beat(int beat) {
    make_editor();
    if (!editor_) return nullptr;
    // Beats are numbered from 1 here and from 0 in the editor: beat 3 opens index 2; with no beat
    // given, the map's beat is used, and at least beat 1.
    editor_->show_beat((beat > 0 ? beat : std::max(map_beat_, 1)) - 1);
    editor_->show();
    editor_->raise();
    return editor_;
}

void Frame::set_analysis_listener(std::function<void(const AnalysisChoice&)> listener) {
    analysis_listener_ = std::move(listener);
    // The listener is told at once, so it starts from the current choices.
    if (analysis_listener_) analysis_listener_(analysis_);
}

void Frame::analysis_changed() {
    if (analysis_listener_) analysis_listener_(analysis_);
}

void Frame::recording_read(const conditioning::Options& conditioning) {
    // Conditioning applies as the recording is read, so it cannot change afterwards.
    for (QAction* a : conditioning_actions_) a->setEnabled(false);
    QStringList done;
    if (conditioning.baseline) done << tr("baseline removed");
    if (conditioning.mains) done << tr("%1 Hz removed").arg(conditioning.mains);
    // Example: baseline and 50 Hz give "Conditioned: baseline removed, 50 Hz removed"; neither
    // leaves the label empty.
    conditions_status_->setText(done.isEmpty() ? QString() : tr("Conditioned: %1").arg(done.join(QStringLiteral(", "))));
}

bool Frame::set_measure(maps::Measure measure) {
    // Recovery and ARI need recovery times; refused, the group's check goes back to the measure in
    // use.
    if (measure != maps::Measure::Activation && !map_.has_recovery()) {
        update_measure_actions();
        return false;
    }
    map_.set_measure(measure);
    update_measure_actions();
    show_map(map_beat_);
    return true;
}

void Frame::update_measure_actions() {
    const bool recovery = map_.has_recovery();
    for (auto& [m, a] : measure_actions_) {
        a->setEnabled(m == maps::Measure::Activation || recovery);
        a->setChecked(m == map_.measure());
    }
}

void Frame::set_layout(const maps::Layout& layout) {
    layout_ = layout;
    map_.set_layout(layout);
    if (editor_) editor_->set_layout(layout);
    // The analysis is told of the electrode places and the map is redrawn with the new layout.
    analysis_.places = maps::places_of(layout);
    analysis_changed();
    show_map(map_beat_);
}

bool Frame::load_layout(const QString& path) {
    QFile f(path);
    try {
        // A failed open is thrown like a parse error, so one handler reports both.
        if (!f.open(QIODevice::ReadOnly)) throw IoError(path.toStdString(), f.errorString().toStdString());
        set_layout(maps::parse_layout(f.readAll().toStdString(), path.toStdString()));
        return true;
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Electrode layout"), tr("The layout could not be read:\n\n%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void Frame::show_map(int beat) {
    const std::optional<MapPicture> picture = map_.picture(beat);
    // Without a picture the map keeps its current beat.
    if (!picture) return;
    map_beat_ = beat;
    show_picture(MAP_UNIT, picture->caption, picture->image, false);
    // In front, but the keyboard stays with the window that reads.
    if (QMdiSubWindow* sub = subwindow(MAP_UNIT)) sub->raise();
}

void Frame::run_finished(bool failed, const QString& message) {
    run_over_ = true;
    run_failed_ = failed;
    // Any overlay and pending input are dropped; no key or press is delivered after the run.
    if (SurfaceView* v = view(reading_unit_)) v->clear_overlay();
    reading_unit_ = NO_UNIT;
    press_unit_ = NO_UNIT;
    setWindowTitle(failed ? tr("atmap - stopped by an error") : tr("atmap - finished"));
    set_status();
    update_actions();
    if (!failed) arrange_pages();
    // A close asked during the run finishes now: `closeEvent` accepts because the run is over.
    if (close_requested_) {
        close();
        return;
    }
    if (failed) {
        activate(platform::MAIN_UNIT);
        auto* box = new QMessageBox(QMessageBox::Critical, tr("atmap"),
                                    tr("The run stopped on an input/output error:\n\n%1").arg(message),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void Frame::output_failed(const QString& message) {
    show_box(QMessageBox::Warning, tr("The run goes on without this output:\n\n%1").arg(message));
}

void Frame::show_notice(const QString& message) { show_box(QMessageBox::Information, message); }

void Frame::show_box(QMessageBox::Icon icon, const QString& text) {
    auto* box = new QMessageBox(icon, tr("atmap"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is non-modal and takes no focus, so the program's prompt keeps the keyboard.
    box->setAttribute(Qt::WA_ShowWithoutActivating);  // the keys still go to the window that reads
    box->setModal(false);
    // Once read, the keys and presses go back to the window that waits.
    connect(box, &QMessageBox::finished, this, [this] {
        activateWindow();
        // With neither a read nor a press pending, `activate` finds no window for `NO_UNIT` and
        // does nothing.
        activate(reading_unit_ != NO_UNIT ? reading_unit_ : press_unit_);
    });
    box->show();
}

void Frame::closeEvent(QCloseEvent* e) {
    // Hand corrections are never lost without a word, whatever the run's state.
    if (editor_ && !close_requested_ && !editor_->settle_unsaved()) {
        e->ignore();
        return;
    }
    if (run_over_) {
        e->accept();
        return;
    }
    // Only a run still going asks about unsaved results; once the run is over the frame closes at
    // once.
    if (unsaved_ && !close_requested_ &&
        QMessageBox::question(this, tr("atmap"),
                              tr("The computed activation times are not saved. Close and discard them?"),
                              QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Close) {
        e->ignore();
        return;
    }
    // End the run through its end sequence; the frame closes once it is over.
    close_requested_ = true;
    // The run ends through its own end sequence; `run_finished` closes the frame, and a second
    // close meanwhile only ends input again.
    bridge_.end_input();
    set_status();
    e->ignore();
}

void Frame::keyPressEvent(QKeyEvent* e) { type_key(e); }

void Frame::set_status() {
    auto caption = [this](int unit) {
        QMdiSubWindow* sub = subwindow(unit);
        return sub ? sub->windowTitle() : QString();
    };
    QString text;
    // Order of priority: end of run, then ending, then a read, then a press, else working.
    if (run_over_)
        text = run_failed_ ? tr("The program stopped on an error. Close the frame to leave.")
                           : tr("The program has finished. Close the frame to leave.");
    else if (close_requested_)
        text = tr("Ending the run...");
    else if (reading_unit_ != NO_UNIT)
        text = tr("Type the answer in %1 and press Enter.").arg(caption(reading_unit_));
    else if (press_unit_ != NO_UNIT)
        text = tr("Click in %1 with the left or right button.").arg(caption(press_unit_));
    else
        text = tr("Working...");
    status_->setText(text);
}

QString Frame::status_text() const { return status_->text(); }

bool Frame::save_picture(int unit, const QString& path) const {
    const SurfaceView* v = view(unit);
    // False when the unit has no window or the PNG cannot be written.
    return v && v->image().save(path, "PNG");
}

void Frame::save_active_picture() {
    const QMdiSubWindow* sub = area_->activeSubWindow();
    int unit = NO_UNIT;
    for (const auto& [u, c] : children_)
        if (c.sub == sub) unit = u;
    if (unit == NO_UNIT) {
        QMessageBox::information(this, tr("atmap"), tr("Select the window to save first."));
        return;
    }
    // The title becomes the default file name: "Chart page 2 (unit 12)" gives
    // "chart-page-2-(unit-12).png".
    QString base = sub->windowTitle().toLower().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    if (base.isEmpty()) base = QStringLiteral("window");
    QString name = QFileDialog::getSaveFileName(this, tr("Save window picture as PNG"),
                                                data_folder_ + QLatin1Char('/') + base + QStringLiteral(".png"),
                                                tr("PNG images (*.png)"));
    if (name.isEmpty()) return;
    // The extension is added when the name lacks it, in any case.
    if (!name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) name += QStringLiteral(".png");
    if (!save_picture(unit, name))
        QMessageBox::warning(this, tr("atmap"), tr("The picture could not be saved as %1.").arg(name));
}

void Frame::fill_window_menu() {
    window_menu_->clear();
    window_menu_->addAction(tr("&Tile"), area_, &QMdiArea::tileSubWindows);
    window_menu_->addAction(tr("&Cascade"), area_, &QMdiArea::cascadeSubWindows);
    window_menu_->addSeparator();
    const QMdiSubWindow* active = area_->activeSubWindow();
    int n = 0;
    // Windows are numbered in creation order, the active one checked.
    for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder)) {
        ++n;
        QAction* a = window_menu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == active);
        // The unit is looked up when the action fires, so a window removed meanwhile matches
        // nothing and is not activated.
        connect(a, &QAction::triggered, this, [this, sub] {
            for (const auto& [unit, c] : children_)
                if (c.sub == sub) activate(unit);
        });
    }
}

void Frame::about() {
    // The data folder is HTML-escaped because the text is rich text.
    QMessageBox::about(
        this, tr("About atmap"),
        tr("<p><b>atmap</b> version %1</p>"
           "<p>Activation-time mapping of 32-second, 72-channel body-surface ECG recordings.</p>"
           "<p>Recordings are read from and results written to <tt>d:\\data\\map\\</tt>, "
           "which is the folder <tt>%2</tt>.</p>")
            .arg(QString::fromLatin1(VERSION), data_folder_.toHtmlEscaped()));
}

}  // namespace atmap::gui
