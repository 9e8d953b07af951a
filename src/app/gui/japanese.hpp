// The desktop's own texts (menus, toolbar, window titles, boxes) in
// Japanese for --lang ja: a translator that answers from a table kept here
// beside the English it replaces, with Qt's own dialogs (file dialogs,
// standard buttons) from the installed Qt translations.
#pragma once

#include <QString>

class QCoreApplication;

namespace atmap::gui {

// The Japanese for an English text of the desktop, or an empty string.
QString japanese_text(const QString& english);

// Installs the Japanese texts into the application: before any window is made.
void install_japanese_texts(QCoreApplication& app);

}  // namespace atmap::gui
