// A demonstration hook: plays a script into the frame as key and mouse
// events, each when the program waits for it, and takes screenshots of the
// screen on the way. Used by tools/screenshots.sh through the environment
// variable ATMAP_GUI_SCRIPT; an operator never sees it.
//
// Script lines: a typed line; "@keys TEXT" (typed, the line not yet ended,
// so the next line goes on typing it); "@click X Y" / "@rclick X Y" (a press at that
// pixel of the window waiting for one); "@hover X Y" (the mouse moved to
// that pixel of the command window); "@shot FILE" (ImageMagick's
// `import -window root FILE` once the program waits and the frame has
// painted); "@tile", "@cascade", "@activate UNIT" (the Window menu's
// actions); "@close" (closes the frame).
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace atmap::gui {

class Frame;

class ScriptPlayer : public QObject {
    Q_OBJECT
public:
    ScriptPlayer(Frame& frame, QStringList script);

private:
    void step();
    bool program_waits() const;

    Frame& frame_;
    QStringList script_;
    qsizetype next_ = 0;
    int settle_ = 0;  // ticks the frame has had to paint since the program began to wait
    QTimer timer_;
};

}  // namespace atmap::gui
