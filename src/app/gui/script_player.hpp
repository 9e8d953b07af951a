// A demonstration hook: plays a script into the frame as key and mouse
// events, each when the program waits for it, and takes screenshots of the
// screen on the way. Used by tools/screenshots.sh through the environment
// variable ATMAP_GUI_SCRIPT; an operator never sees it.
//
// Script lines: a typed line; "@keys TEXT" (typed, the line not yet ended,
// so the next line goes on typing it); "@click X Y" / "@rclick X Y" (a press at that
// pixel of the window waiting for one); "@hover X Y" (the mouse moved to
// that pixel of the command window); "@clickin UNIT X Y" (a left press in
// that window whether or not the program waits for one); "@shot FILE" (ImageMagick's
// `import -window root FILE` once the program waits and the frame has
// painted); "@tile", "@cascade", "@activate UNIT" (the Window menu's
// actions); "@close" (closes the frame, once the script's step is over);
// "@action NAME" (triggers the frame's action of that object name);
// "@menu TITLE" / "@hidemenu" (opens the menu bar's menu of that title, or
// closes it); "@editor BEAT" (the beat editor at that beat, at the screen's
// top left); "@editoraction NAME" (the editor's action); "@layout FILE"
// (an electrode layout file); "@drag LEAD MS" (presses on the lead's trace
// in the editor at its mark and moves to MS, the button held) and
// "@release" (lets it go there); "@answer save|discard|cancel|close" (the
// button of the message box that waits).
#pragma once

#include <QObject>
#include <QPoint>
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
    QPoint drag_at_;   // where a drag in the editor's traces is
    QTimer timer_;
};

}  // namespace atmap::gui
