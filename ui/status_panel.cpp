/*
 * Sets up a plain-text label in a sunken panel frame and gives its layout width and drawing to the
 * fit. Widest panels report one width, from widestWidth, as both their smallest and preferred
 * size. ElideMiddle panels can shrink to a fixed floor and have their text elided in the middle to
 * the room left when painted.
 */
#include "ui/status_panel.h"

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
    // Ignored lets the status bar give an eliding panel any width; Minimum keeps a Widest panel no
    // narrower than its sizeHint.
    setSizePolicy(fit_ == Fit::ElideMiddle ? QSizePolicy::Ignored : QSizePolicy::Minimum,
                  QSizePolicy::Preferred);
}

int StatusPanel::widestWidth() const {
    int widest = 0;
    for (const QString& text : widest_) widest = std::max(widest, fontMetrics().horizontalAdvance(text));
    // Counting the current text too means a text missing from widest_ still shows whole.
    if (fit_ == Fit::Widest) widest = std::max(widest, fontMetrics().horizontalAdvance(text()));
    // Margin and frame on both sides: a 100 px text with a 2 px frame gives 100 + 8 + 4 = 112.
    return widest + 2 * kTextMargin + 2 * frameWidth();
}

QSize StatusPanel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {fit_ == Fit::ElideMiddle ? kShortestElided : widestWidth(), hint.height()};
}

QSize StatusPanel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {fit_ == Fit::ElideMiddle ? hint.width() : widestWidth(), hint.height()};
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    // The same margin that setIndent gives, so eliding leaves the text clear of the frame.
    const QRect room = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QString shown =
        fit_ == Fit::ElideMiddle ? fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()) : text();
    style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace brindlecor
