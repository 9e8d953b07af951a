// One window's surface at 1:1 (or scaled to fit its frame), with the line
// being typed drawn over it and, over the home view, the guides. Keys,
// typed text and presses go to the frame, which routes them.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

namespace atmap::gui {

class Frame;

// The line being typed into a window and where the platform will echo it.
struct TypedLine {
    QString text;
    QPoint at;             // the window's text position, in pixels
    QRgb text_colour = 0;
    QRgb background = 0;
    bool caret = false;    // still being typed

    // The pixel column just right of the text (a full-width character takes two cells).
    int end_x() const;
};

class SurfaceView : public QWidget {
    Q_OBJECT
public:
    SurfaceView(Frame& frame, int unit);
    int unit() const { return unit_; }
    const QImage& image() const { return image_; }
    void set_image(const QImage& image);
    // Draws the line being typed over the surface, with a caret while it is still being typed.
    void set_overlay(const TypedLine& line);
    void clear_overlay();
    // Scales the picture to the view's size (the scroll area resizes it).
    void set_fit(bool fit);
    // The surface pixel under a point of the view.
    QPoint surface_point(QPointF at) const;
    int hover_x() const { return hover_x_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void draw_overlay(QPainter& p) const;

    Frame& frame_;
    int unit_;
    QImage image_;
    TypedLine overlay_;
    bool has_overlay_ = false;
    bool fit_ = false;
    int hover_x_ = -1;  // surface x under the mouse, -1 when outside
};

}  // namespace atmap::gui
