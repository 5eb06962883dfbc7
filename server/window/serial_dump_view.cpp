#include "server/window/serial_dump_view.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <string>

#include "server/bench/bench_text.h"

namespace brindlecor::server {

SerialDumpView::SerialDumpView(const SerialLog& log, SerialDirection direction, QWidget* parent)
    : QPlainTextEdit(parent), log_(log), direction_(direction) {
    setReadOnly(true);
    // Keyboard users read the dump with the caret, as in any read-only text box.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // As many lines as the log keeps bytes: older lines go as new ones come.
    setMaximumBlockCount(static_cast<int>(kSerialLogSize / kDumpLineBytes) + 1);
    // From nothing shown: what the log still holds is drawn from its first kept byte.
    catchUp();
}

void SerialDumpView::clearShown() {
    clear();
    first_ = end_ = log_.total(direction_);
}

void SerialDumpView::catchUp() {
    const uint64_t total = log_.total(direction_);
    if (total == end_) return;
    const std::string kept = log_.bytes(direction_);
    const uint64_t keptFrom = total - kept.size();
    const uint64_t lineStart = end_ - (end_ - first_) % kDumpLineBytes;
    if (lineStart < keptFrom) {
        // More came than the log keeps, or the log was cleared: start over from what it holds.
        first_ = end_ = keptFrom;
        clear();
        return catchUp();
    }
    // A reader at the end follows what comes; one who scrolled up stays where he is.
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (lineStart != end_) {
        // The last line had room: it is drawn again with what followed.
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.removeSelectedText();
    }
    QString lines;
    for (uint64_t at = lineStart; at < total; at += kDumpLineBytes) {
        if (!lines.isEmpty() || !document()->isEmpty()) lines += QChar('\n');
        const std::string_view bytes = std::string_view(kept).substr(at - keptFrom, kDumpLineBytes);
        lines += QString::fromLatin1(serialDumpLine(at, bytes));
    }
    cursor.insertText(lines);
    end_ = total;
    if (following) bar->setValue(bar->maximum());
}

}  // namespace brindlecor::server
