/*
 * Turns the system's texts into Qt message boxes: the title passes through fromSystemText, and the
 * body also has its CR LF pairs folded to LF, before a modal QMessageBox runs. showMessageBox is
 * execMessageBox with only an OK button and the icon mapped by qtIcon.
 */
#include "widgets/message_box.h"

#include "widgets/system_text.h"

namespace brindlecor {

QString boxText(std::string_view text) {
    QString s = fromSystemText(text);
    // Only CR LF pairs change; a lone CR stays as it is.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Exclamation:
            return QMessageBox::Warning;
        case BoxIcon::Critical:
            return QMessageBox::Critical;
        case BoxIcon::None:
            // None, and any value the switch does not name, gives NoIcon below.
            break;
    }
    return QMessageBox::NoIcon;
}

int execMessageBox(QWidget* parent, QMessageBox::Icon icon, std::string_view title, std::string_view text,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, fromSystemText(title), boxText(text), buttons, parent);
    // A text that names a file or a device is data; one that looks like markup must not be read as it.
    box.setTextFormat(Qt::PlainText);
    // NoButton leaves the choice of default button to Qt.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return box.exec();
}

void showMessageBox(QWidget* parent, std::string_view title, std::string_view text, BoxIcon icon) {
    execMessageBox(parent, qtIcon(icon), title, text, QMessageBox::Ok);
}

}  // namespace brindlecor
