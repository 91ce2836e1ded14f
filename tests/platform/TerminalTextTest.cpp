#include <gtest/gtest.h>

#include "TerminalText.h"

TEST(TerminalText, ControlCharactersAreShownEscapedAndTheRestAsItIs) {
    struct TCase {
        const char* What;
        QString Text;
        TLineBreaks LineBreaks;
        QString Shown;
    } cases[] = {
        {"plain text", QStringLiteral("alt.test: 3 of 5"), TLineBreaks::lbEscape,
         QStringLiteral("alt.test: 3 of 5")},
        {"an escape sequence", QStringLiteral("a\x1b[31mred"), TLineBreaks::lbEscape,
         QStringLiteral("a\\x1b[31mred")},
        {"a window title set with BEL", QStringLiteral("\x1b]0;t\x07"), TLineBreaks::lbEscape,
         QStringLiteral("\\x1b]0;t\\x07")},
        {"NUL, tab, CR and DEL", QString::fromUtf16(u"\0\t\r\x7f", 4), TLineBreaks::lbEscape,
         QStringLiteral("\\x00\\x09\\x0d\\x7f")},
        {"line feeds on one line", QStringLiteral("a\nb"), TLineBreaks::lbEscape,
         QStringLiteral("a\\x0ab")},
        {"line feeds kept, CR not", QStringLiteral("a\r\nb"), TLineBreaks::lbKeep,
         QStringLiteral("a\\x0d\nb")},
        {"C1 controls as characters",
         QString::fromUtf16(u"\x9b"
                            "31m\x80\x9f"),
         TLineBreaks::lbEscape, QStringLiteral("\\u009b31m\\u0080\\u009f")},
        {"letters around the C1 range", QString::fromUtf16(u"~\xa0\xe9\x65e5\U0001F600"),
         TLineBreaks::lbEscape, QString::fromUtf16(u"~\xa0\xe9\x65e5\U0001F600")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TerminalSafe(c.Text, c.LineBreaks), c.Shown);
    }
}
