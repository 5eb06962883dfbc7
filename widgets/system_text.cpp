/*
 * Converts Windows-1252 bytes and QString one character per byte through windows1252Char and
 * windows1252Byte, and file names through QFile's file-name encoding.
 */
#include "widgets/system_text.h"

#include <QFile>

#include "common/text/text.h"

namespace brindlecor {

QString fromSystemText(std::string_view text) {
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    for (size_t i = 0; i < text.size(); ++i)
        out[static_cast<qsizetype>(i)] = QChar(windows1252Char(static_cast<uint8_t>(text[i])));
    return out;
}

std::string toSystemText(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    // toUcs4 yields one code point per character, so a character outside the BMP becomes one "?",
    // not two.
    for (const char32_t c : text.toUcs4()) out += static_cast<char>(windows1252Byte(c).value_or('?'));
    return out;
}

QString fromFilePath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string filePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace brindlecor
