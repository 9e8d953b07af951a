// The surface view draws the program's picture as posted, then what only
// the screen shows: the guides, and the line being typed, because the
// program's own echo only appears once the line is ended.
#include "app/gui/surface_view.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/gui/frame.hpp"
#include "app/gui/guides.hpp"
#include "common/constants.hpp"
#include "common/sjis.hpp"
#include "platform/window.hpp"

namespace atmap::gui {

namespace {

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

// Returns 1.0 when not fitting or when the image is empty, which also avoids dividing by a zero
// width or height; otherwise the smaller ratio, so the whole image fits with its aspect kept: a
// 800x300 view and a 400x200 image give 2.0 and 1.5, so 1.5.
double scale_of(const QSize& view, const QSize& image, bool fit) {
    if (!fit || image.isEmpty()) return 1.0;
    return std::min(double(view.width()) / image.width(), double(view.height()) / image.height());
}

}  // namespace

// Adds one CELL_WIDTH per cell from the text position, so "a" followed by a two-byte character
// ends at at.x() + 3 * CELL_WIDTH.
int TypedLine::end_x() const {
    int x = at.x();
    for (QChar c : text) x += cells_of(c) * platform::CELL_WIDTH;
    return x;
}

// Strong focus so the view receives keys; mouse tracking so moves arrive without a button held,
// feeding hover_x_; opaque painting because paintEvent covers the whole widget; input-method
// support so composed text reaches inputMethodEvent.
SurfaceView::SurfaceView(Frame& frame, int unit) : frame_(frame), unit_(unit) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void SurfaceView::set_image(const QImage& image) {
    image_ = image;
    // Outside fit mode the widget is pinned to the image size so the picture stays 1:1; in fit
    // mode the scroll area decides the size.
    if (!fit_ && size() != image.size()) setFixedSize(image.size());
    update();
}

// Turning fit on lifts the fixed size by resetting minimum and maximum; turning it off pins the
// size again, or, with no image yet, leaves that to the next set_image.
void SurfaceView::set_fit(bool fit) {
    fit_ = fit;
    if (fit) {
        setMinimumSize(1, 1);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (!image_.isNull()) {
        setFixedSize(image_.size());
    }
    update();
}

QPoint SurfaceView::surface_point(QPointF at) const {
    const double s = scale_of(size(), image_.size(), fit_);
    // Divides by the same scale paintEvent uses and truncates, so with a scale of 1.5 a view x of
    // 150 is surface x 100.
    return QPoint(static_cast<int>(at.x() / s), static_cast<int>(at.y() / s));
}

void SurfaceView::mouseMoveEvent(QMouseEvent* e) {
    const int x = surface_point(e->position()).x();
    // Only the guides use hover_x_, so a repaint is asked for only when the column changes and the
    // guides are shown.
    if (x != hover_x_) {
        hover_x_ = x;
        if (frame_.guides_shown()) update();
    }
    QWidget::mouseMoveEvent(e);
}

void SurfaceView::leaveEvent(QEvent* e) {
    hover_x_ = -1;
    if (frame_.guides_shown()) update();
    QWidget::leaveEvent(e);
}

void SurfaceView::set_overlay(const TypedLine& line) {
    overlay_ = line;
    has_overlay_ = true;
    update();
}

void SurfaceView::clear_overlay() {
    // Returns early when nothing is drawn, so repeated clears cause no repaint.
    if (!has_overlay_) return;
    has_overlay_ = false;
    overlay_ = {};
    update();
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (fit_) {
        // The dark fill covers the margins the scaled image leaves; the scale then applies to the
        // image, guides and overlay alike, so all share surface coordinates.
        p.fillRect(rect(), palette().dark());
        const double s = scale_of(size(), image_.size(), true);
        p.scale(s, s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    p.drawImage(0, 0, image_);
    // Guides go only on the COMMAND_UNIT view and under the overlay, which is drawn last.
    if (unit_ == COMMAND_UNIT && frame_.guides_shown())
        draw_guides(p, frame_.guide(), frame_.guide_awaits_press(), hover_x_);
    if (has_overlay_) draw_overlay(p);
}

void SurfaceView::draw_overlay(QPainter& p) const {
    static const QFont font = cell_font();
    p.setFont(font);
    p.setPen(QColor::fromRgb(overlay_.text_colour));
    // The baseline where the platform puts it: the face's ascent share of a cell.
    const QFontMetrics m(font);
    // Ascent times cell height over the face's full height, rounded to nearest by adding half the
    // divisor; max(1) keeps the divisor nonzero. With ascent 14, descent 2 and a cell 16 high:
    // (224 + 8) / 16 = 14.
    const int ascent = (platform::CELL_HEIGHT * m.ascent() + (m.ascent() + m.descent()) / 2) /
                       std::max(1, m.ascent() + m.descent());
    int x = overlay_.at.x();
    const int y = overlay_.at.y();
    for (QChar c : overlay_.text) {
        const int w = cells_of(c) * platform::CELL_WIDTH;
        // Each character gets its own background box of its own width, so a two-cell character
        // gets a two-cell box.
        p.fillRect(QRect(x, y, w, platform::CELL_HEIGHT), QColor::fromRgb(overlay_.background));
        p.drawText(QPoint(x, y + ascent), QString(c));
        x += w;
    }
    if (overlay_.caret)
        p.fillRect(x, y + platform::CELL_HEIGHT - 3, platform::CELL_WIDTH, 2, QColor::fromRgb(overlay_.text_colour));
}

void SurfaceView::mousePressEvent(QMouseEvent* e) {
    // The unit tells the frame which window was pressed.
    frame_.press(unit_, e);
    QWidget::mousePressEvent(e);
}

// Every key goes to the frame and none to QWidget.
void SurfaceView::keyPressEvent(QKeyEvent* e) { frame_.type_key(e); }

void SurfaceView::inputMethodEvent(QInputMethodEvent* e) {
    // Only committed text is passed on; a composition still in progress is not shown in the
    // overlay.
    if (!e->commitString().isEmpty()) frame_.type_text(e->commitString());
    e->accept();
}

QVariant SurfaceView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return true;
    if (query == Qt::ImCursorRectangle) {
        // Places the input method's cursor at the end of the typed line, so its candidate window
        // opens there.
        return QRect(overlay_.end_x(), overlay_.at.y(), platform::CELL_WIDTH, platform::CELL_HEIGHT);
    }
    return QWidget::inputMethodQuery(query);
}

}  // namespace atmap::gui
