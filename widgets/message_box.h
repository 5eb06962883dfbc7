// The designed message boxes of both windows: Qt's boxes with the system's titles, texts and icons.
#pragma once

#include <QMessageBox>
#include <QString>
#include <string_view>

#include "common/session/session_view_types.h"

namespace brindlecor {

// A message or prompt text as a box shows it: the system ends its lines in CR LF, Qt's boxes want LF.
QString boxText(std::string_view text);

// Qt's icon for a designed one: Exclamation is Qt's warning sign.
QMessageBox::Icon qtIcon(BoxIcon icon);

// A modal box with these buttons, its text shown as plain text; returns the button that answered it.
int execMessageBox(QWidget* parent, QMessageBox::Icon icon, std::string_view title, std::string_view text,
                   QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A modal box with an OK button; returns once it is answered.
void showMessageBox(QWidget* parent, std::string_view title, std::string_view text, BoxIcon icon);

}  // namespace brindlecor
