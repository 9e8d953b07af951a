// The frame window and its child windows. Each child shows the last picture
// the program's thread posted for its window; the frame keeps the line being
// typed and draws it over the reading window, because the program's own
// echo only appears once the line is ended.
#include "app/gui/frame.hpp"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>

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
    QSize sizeHint() const override {
        const int f = 2 * frameWidth();
        return widget() ? widget()->size() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

// Bytes of a character in Shift-JIS: the cells it takes in a window.
int cells_of(QChar c) {
    if (c.unicode() < 0x80) return 1;
    return static_cast<int>(to_sjis(QString(c).toStdString()).size());
}

QFont cell_font() {
    QFont f(QStringLiteral("IPAGothic"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(platform::CELL_HEIGHT);  // as the platform draws window text: a full-width glyph fills a cell pair
    return f;
}

}  // namespace

// ---- SurfaceView ----

SurfaceView::SurfaceView(Frame& frame, int unit) : frame_(frame), unit_(unit) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void SurfaceView::set_image(const QImage& image) {
    image_ = image;
    if (size() != image.size()) setFixedSize(image.size());
    update();
}

int TypedLine::end_x() const {
    int x = at.x();
    for (QChar c : text) x += cells_of(c) * platform::CELL_WIDTH;
    return x;
}

void SurfaceView::set_overlay(const TypedLine& line) {
    overlay_ = line;
    has_overlay_ = true;
    update();
}

void SurfaceView::clear_overlay() {
    if (!has_overlay_) return;
    has_overlay_ = false;
    overlay_ = {};
    update();
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    if (!has_overlay_) return;
    static const QFont font = cell_font();
    p.setFont(font);
    p.setPen(QColor::fromRgb(overlay_.text_colour));
    // The baseline where the platform puts it: the face's ascent share of a cell.
    const QFontMetrics m(font);
    const int ascent = (platform::CELL_HEIGHT * m.ascent() + (m.ascent() + m.descent()) / 2) /
                       std::max(1, m.ascent() + m.descent());
    int x = overlay_.at.x();
    const int y = overlay_.at.y();
    for (QChar c : overlay_.text) {
        const int w = cells_of(c) * platform::CELL_WIDTH;
        p.fillRect(QRect(x, y, w, platform::CELL_HEIGHT), QColor::fromRgb(overlay_.background));
        p.drawText(QPoint(x, y + ascent), QString(c));
        x += w;
    }
    if (overlay_.caret)
        p.fillRect(x, y + platform::CELL_HEIGHT - 3, platform::CELL_WIDTH, 2, QColor::fromRgb(overlay_.text_colour));
}

void SurfaceView::mousePressEvent(QMouseEvent* e) {
    frame_.press(unit_, e);
    QWidget::mousePressEvent(e);
}

void SurfaceView::keyPressEvent(QKeyEvent* e) { frame_.type_key(e); }

void SurfaceView::inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty()) frame_.type_text(e->commitString());
    e->accept();
}

QVariant SurfaceView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return true;
    if (query == Qt::ImCursorRectangle) {
        return QRect(overlay_.end_x(), overlay_.at.y(), platform::CELL_WIDTH, platform::CELL_HEIGHT);
    }
    return QWidget::inputMethodQuery(query);
}

// ---- Frame ----

Frame::Frame(Bridge& bridge, QString data_folder) : bridge_(bridge), data_folder_(std::move(data_folder)) {
    setWindowTitle(QStringLiteral("atmap"));
    area_ = new QMdiArea(this);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(area_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* save = file->addAction(tr("&Save window picture as PNG..."), this, &Frame::save_active_picture);
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setShortcut(QKeySequence::Quit);

    window_menu_ = menuBar()->addMenu(tr("&Window"));
    connect(window_menu_, &QMenu::aboutToShow, this, &Frame::fill_window_menu);
    fill_window_menu();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About atmap"), this, &Frame::about);

    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    set_status();
}

void Frame::place_on_screen() {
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

Frame::Child& Frame::create_child(int unit, const QString& caption, QSize surface) {
    Child& c = children_[unit];
    c.view = new SurfaceView(*this, unit);
    c.view->setFixedSize(surface);
    auto* scroll = new SurfaceScroll;
    scroll->setWidget(c.view);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFocusProxy(c.view);
    // The program closes its windows; the operator cannot.
    c.sub = area_->addSubWindow(scroll, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowMinMaxButtonsHint);
    c.sub->setWindowTitle(caption);
    c.sub->setAttribute(Qt::WA_DeleteOnClose, false);
    place_child(unit, c.sub);
    c.sub->show();
    return c;
}

// The policy is layout.cpp's; the frame measures and applies it.
void Frame::place_child(int unit, QMdiSubWindow* sub) {
    ChildRoom r;
    r.room = area_->viewport()->size();
    r.hint = sub->sizeHint();
    r.unit_size = r.hint - sub->widget()->sizeHint() + QSize(platform::UNIT_SURFACE_WIDTH, platform::UNIT_SURFACE_HEIGHT);
    r.scroll_bar = sub->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (const QMdiSubWindow* main = subwindow(platform::MAIN_UNIT)) r.main_bottom = main->geometry().bottom();
    const bool chart = unit != COMMAND_UNIT && unit != platform::MAIN_UNIT;
    const Placement p = gui::place_child(unit, r, chart ? charts_placed_++ : 0);
    sub->resize(p.size);
    sub->move(p.at);
}

void Frame::show_picture(int unit, const QString& caption, const QImage& image, bool crosshair) {
    auto it = children_.find(unit);
    Child& c = it != children_.end() ? it->second : create_child(unit, caption, image.size());
    if (c.sub->windowTitle() != caption) c.sub->setWindowTitle(caption);
    c.view->set_image(image);
    c.view->setCursor(crosshair ? Qt::CrossCursor : Qt::ArrowCursor);
    // A line ended here has now been echoed by the program itself.
    if (unit != reading_unit_) c.view->clear_overlay();
}

void Frame::remove_window(int unit) {
    auto it = children_.find(unit);
    if (it == children_.end()) return;
    QMdiSubWindow* sub = it->second.sub;
    const QRect freed = sub->geometry();
    children_.erase(it);
    if (reading_unit_ == unit) reading_unit_ = NO_UNIT;
    if (press_unit_ == unit) press_unit_ = NO_UNIT;
    area_->removeSubWindow(sub);
    sub->deleteLater();
    // At the end of the run the chart pages, the run's pictures, take the
    // command window's place, cascaded to the left, the last page in front.
    if (unit == COMMAND_UNIT) {
        std::vector<QMdiSubWindow*> pages;
        for (auto& [u, c] : children_)
            if (u != platform::MAIN_UNIT && !c.sub->isMaximized() && !c.sub->isMinimized()) pages.push_back(c.sub);
        const std::vector<QRect> places =
            pages_in_place_of(freed, static_cast<int>(pages.size()), area_->viewport()->size());
        for (size_t k = 0; k < pages.size(); ++k) {
            pages[k]->setGeometry(places[k]);
            area_->setActiveSubWindow(pages[k]);
        }
    }
    set_status();
}

void Frame::activate(int unit) {
    QMdiSubWindow* sub = subwindow(unit);
    if (!sub) return;
    if (sub->isMinimized()) sub->showNormal();
    if (area_->activeSubWindow() != sub) area_->setActiveSubWindow(sub);
    view(unit)->setFocus(Qt::OtherFocusReason);
}

void Frame::focus_window(int unit) { activate(unit); }

void Frame::begin_read(int unit, QPoint text_position, QRgb text_colour, QRgb background) {
    reading_unit_ = unit;
    pending_ = TypedLine{QString(), text_position, text_colour, background, true};
    activate(unit);
    show_pending();
    set_status();
}

void Frame::begin_press(int unit) {
    press_unit_ = unit;
    activate(unit);
    set_status();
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
    if (reading_unit_ == NO_UNIT) {
        e->ignore();
        return;
    }
    activate(reading_unit_);
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const std::string line = to_sjis(pending_.text.toStdString());
        // The typed text stays in view until the program's echo arrives.
        pending_.caret = false;
        if (SurfaceView* v = view(reading_unit_)) v->set_overlay(pending_);
        reading_unit_ = NO_UNIT;
        pending_.text.clear();
        set_status();
        bridge_.deliver_line(line);
        return;
    }
    case Qt::Key_Backspace:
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
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    type_text(text);
}

void Frame::type_text(const QString& text) {
    if (reading_unit_ == NO_UNIT) return;
    for (QChar c : text)
        if (c.isPrint()) pending_.text += c;
    show_pending();
}

void Frame::press(int unit, QMouseEvent* e) {
    if (press_unit_ == NO_UNIT || unit != press_unit_) return;
    platform::MouseButton button;
    if (e->button() == Qt::LeftButton)
        button = platform::MouseButton::Left;
    else if (e->button() == Qt::RightButton)
        button = platform::MouseButton::Right;
    else
        return;
    const QPoint at = e->position().toPoint();
    SurfaceView* v = view(unit);
    if (!v || !QRect(QPoint(0, 0), v->image().size()).contains(at)) return;
    press_unit_ = NO_UNIT;
    set_status();
    bridge_.deliver_press({button, at.x(), at.y()});
}

void Frame::run_finished(bool failed, const QString& message) {
    run_over_ = true;
    run_failed_ = failed;
    if (SurfaceView* v = view(reading_unit_)) v->clear_overlay();
    reading_unit_ = NO_UNIT;
    press_unit_ = NO_UNIT;
    setWindowTitle(failed ? tr("atmap - stopped by an error") : tr("atmap - finished"));
    set_status();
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

void Frame::show_notice(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Information, tr("atmap"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void Frame::closeEvent(QCloseEvent* e) {
    if (run_over_) {
        e->accept();
        return;
    }
    // End the run through its end sequence; the frame closes once it is over.
    close_requested_ = true;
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
    QString base = sub->windowTitle().toLower().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    if (base.isEmpty()) base = QStringLiteral("window");
    QString name = QFileDialog::getSaveFileName(this, tr("Save window picture as PNG"),
                                                data_folder_ + QLatin1Char('/') + base + QStringLiteral(".png"),
                                                tr("PNG images (*.png)"));
    if (name.isEmpty()) return;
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
    for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder)) {
        ++n;
        QAction* a = window_menu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == active);
        connect(a, &QAction::triggered, this, [this, sub] {
            for (const auto& [unit, c] : children_)
                if (c.sub == sub) activate(unit);
        });
    }
}

void Frame::about() {
    QMessageBox::about(
        this, tr("About atmap"),
        tr("<p><b>atmap</b> version %1</p>"
           "<p>Activation-time mapping of 32-second, 72-channel body-surface ECG recordings.</p>"
           "<p>Drive d: is the folder <tt>%2</tt>; recordings are read from and results written to "
           "<tt>d:\\data\\map\\</tt> there.</p>")
            .arg(QString::fromLatin1(VERSION), data_folder_.toHtmlEscaped()));
}

}  // namespace atmap::gui
