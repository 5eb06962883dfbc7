/*
 * Checks the round trip of all 256 bytes, a few byte-to-character mappings, and that each
 * character without a byte, even one outside the BMP, becomes a single "?".
 */
#include "widgets/system_text.h"

#include <gtest/gtest.h>

namespace brindlecor {
namespace {

TEST(SystemText, EveryByteComesBackAsItWentIn) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString text = fromSystemText(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toSystemText(text), all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
}

TEST(SystemText, CharactersWithoutAByteBecomeOneQuestionMarkEach) {
    EXPECT_EQ(toSystemText(QStringLiteral(u"Lager \u20AC \u4E2D\U0001F600 \u0080")), "Lager \x80 ?? ?");
}

}  // namespace
}  // namespace brindlecor
