/*
 * Draws a status-bar panel's text itself, so the drawn text can differ from text(): a Path panel
 * elides it with elidedPath at its current width, while a Widest panel reports the width of its
 * widest text to the layout. paintEvent and shownText use the same room inside the frame and
 * margins.
 */
#include "widgets/status_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace brindlecor {

namespace {

constexpr int kTextMargin = 4;  // between the frame and the text, on either side
constexpr int kShortestElided = 60;

}  // namespace

StatusPanel::StatusPanel(Fit fit, QStringList widest, QWidget* parent)
    : QLabel(parent), fit_(fit), widest_(std::move(widest)) {
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setMargin(0);
    setIndent(kTextMargin);
    // Ignored lets a path panel shrink and grow with the bar whatever its text; Minimum keeps a
    // Widest panel no narrower than widestWidth.
    setSizePolicy(fit_ == Fit::Path ? QSizePolicy::Ignored : QSizePolicy::Minimum, QSizePolicy::Preferred);
}

int StatusPanel::widestWidth() const {
    int widest = 0;
    for (const QString& text : widest_) widest = std::max(widest, fontMetrics().horizontalAdvance(text));
    // Counting the current text keeps a text outside widest_ whole too; e.g. texts of 40 and 55 px
    // with a 1 px frame give 55 + 8 + 2 = 65.
    if (fit_ == Fit::Widest) widest = std::max(widest, fontMetrics().horizontalAdvance(text()));
    return widest + 2 * kTextMargin + 2 * frameWidth();
}

QSize StatusPanel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {fit_ == Fit::Path ? kShortestElided : widestWidth(), hint.height()};
}

QSize StatusPanel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {fit_ == Fit::Path ? hint.width() : widestWidth(), hint.height()};
}

QString StatusPanel::shownText() const {
    const int room = contentsRect().width() - 2 * kTextMargin;
    return fit_ == Fit::Path ? elidedPath(fontMetrics(), text(), room) : text();
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

QString elidedPath(const QFontMetrics& metrics, const QString& path, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    // With no separator both searches give -1, so nameAt is 0 and the whole path is the name.
    const qsizetype nameAt =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString name = path.mid(nameAt);
    if (nameAt == 0) return metrics.elidedText(name, Qt::ElideMiddle, width);
    // The folders are shortened without the separator before the name, which stays.
    const QString separator = path.mid(nameAt - 1, 1);
    const int folderRoom = width - metrics.horizontalAdvance(separator + name);
    // Here folderRoom plus the separator's width is width minus the name's width, so a name that
    // fits alone is shown without its folders; one that does not is elided in its middle.
    if (folderRoom < metrics.horizontalAdvance(QStringLiteral("\u2026")))
        return folderRoom + metrics.horizontalAdvance(separator) >= 0
                   ? name
                   : metrics.elidedText(name, Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(nameAt - 1), Qt::ElideMiddle, folderRoom) + separator + name;
}

}  // namespace brindlecor
