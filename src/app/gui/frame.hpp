// The frame window: one child window per platform window, each showing the
// last copy of its surface 1:1 in a scroll area. The frame owns the line
// being typed (shown over the reading window until the program's own echo
// replaces it), routes keys to the window that reads and presses to the
// window that waits for one, and offers the menus a desktop user expects.
// GUI thread only; the program's thread reaches it through queued calls.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <map>

#include "app/gui/bridge.hpp"

class QKeyEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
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

// One window's surface at 1:1, with the typed line drawn over it.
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

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    Frame& frame_;
    int unit_;
    QImage image_;
    TypedLine overlay_;
    bool has_overlay_ = false;
};

class Frame : public QMainWindow {
    Q_OBJECT
public:
    Frame(Bridge& bridge, QString data_folder);

    // ---- from the program's thread (queued) ----
    void show_picture(int unit, const QString& caption, const QImage& image, bool crosshair);
    void remove_window(int unit);
    void focus_window(int unit);
    void begin_read(int unit, QPoint text_position, QRgb text_colour, QRgb background);
    void begin_press(int unit);
    void run_finished(bool failed, const QString& message);
    // A notice of the program (a recording longer than needed), in a box that does not block.
    void show_notice(const QString& message);

    // ---- from the views ----
    void type_key(QKeyEvent* e);
    void type_text(const QString& text);
    void press(int unit, QMouseEvent* e);

    // ---- state, for the menus and the tests ----
    int reading_unit() const { return reading_unit_; }
    int press_unit() const { return press_unit_; }
    bool run_over() const { return run_over_; }
    bool run_failed() const { return run_failed_; }
    QString status_text() const;
    // Writes the picture of a unit's window as a PNG file; false on failure.
    bool save_picture(int unit, const QString& path) const;
    SurfaceView* view(int unit) const;
    QMdiSubWindow* subwindow(int unit) const;
    QMdiArea* area() const { return area_; }
    // Places the frame on the screen: the whole available area.
    void place_on_screen();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Child {
        QMdiSubWindow* sub = nullptr;
        SurfaceView* view = nullptr;
    };

    Child& create_child(int unit, const QString& caption, QSize surface);
    void place_child(int unit, QMdiSubWindow* sub);
    void activate(int unit);
    void show_pending();
    void set_status();
    void save_active_picture();
    void fill_window_menu();
    void about();

    Bridge& bridge_;
    QString data_folder_;
    QMdiArea* area_ = nullptr;
    QMenu* window_menu_ = nullptr;
    QLabel* status_ = nullptr;
    std::map<int, Child> children_;
    int charts_placed_ = 0;

    int reading_unit_ = NO_UNIT;
    TypedLine pending_;
    int press_unit_ = NO_UNIT;

    bool run_over_ = false;
    bool run_failed_ = false;
    bool close_requested_ = false;
};

}  // namespace atmap::gui
