// One way of the serial line in the Serial tab: the bytes the serial log keeps, sixteen to a line with their
// offset, hexadecimal and text. It draws only what arrived since it last drew (the last, partial line again),
// and starts over from what the log keeps when it fell behind the log or the log was cleared.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>

#include "server/bench/serial_log.h"

namespace brindlecor::server {

class SerialDumpView : public QPlainTextEdit {
    Q_OBJECT

  public:
    SerialDumpView(const SerialLog& log, SerialDirection direction, QWidget* parent = nullptr);

    // Draws what the log holds that is not shown yet.
    void catchUp();
    // Forgets what is shown; what the log receives from now on shows from a new first line.
    void clearShown();

  private:
    const SerialLog& log_;
    SerialDirection direction_;
    uint64_t first_ = 0;  // the first line's first byte, counted in the way's traffic since the start
    uint64_t end_ = 0;    // offset after the last byte shown
};

}  // namespace brindlecor::server
