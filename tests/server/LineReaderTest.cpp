#include <gtest/gtest.h>

#include <QByteArrayList>

#include "LineReader.h"
#include "Wildmat.h"

namespace {

QByteArrayList TakeAll(TLineReader& reader, bool limit) {
    QByteArrayList lines;
    QByteArray line;
    bool tooLong = false;
    while (reader.TakeLine(line, limit, tooLong)) {
        lines << (tooLong ? QByteArray("<too long>") : line);
    }
    return lines;
}

}  // namespace

TEST(LineReader, CutsAtCrLfOrBareLfAndKeepsAPartialLineForLater) {
    TLineReader reader;
    const QByteArray input = "GROUP a\r\nGROUP b\nGROU";
    reader.Append(input.constData(), input.size());
    EXPECT_EQ(TakeAll(reader, true), QByteArrayList({"GROUP a\r\n", "GROUP b\n"}));
    reader.Append("P c\r\n", 5);
    EXPECT_EQ(TakeAll(reader, true), QByteArrayList({"GROUP c\r\n"}));
    EXPECT_EQ(WithoutLineEnd("GROUP c\r\n"), "GROUP c");
    EXPECT_EQ(WithoutLineEnd("GROUP c\n"), "GROUP c");
}

TEST(LineReader, CommandLinesOver512OctetsAreReportedOnceEvenWhenTheyArriveInPieces) {
    TLineReader reader;
    const QByteArray fits = QByteArray(510, 'x') + "\r\n";
    const QByteArray tooLong = QByteArray(511, 'y') + "\r\n";
    reader.Append(fits.constData(), fits.size());
    reader.Append(tooLong.constData(), tooLong.size());
    EXPECT_EQ(TakeAll(reader, true), QByteArrayList({fits, "<too long>"}));

    const QByteArray huge(100000, 'z');
    for (int i = 0; i < 10; ++i) {
        reader.Append(huge.constData(), huge.size());
        EXPECT_TRUE(TakeAll(reader, true).isEmpty());
        EXPECT_LE(reader.Buffered(), huge.size());  // nothing of it piles up
    }
    reader.Append("\r\nQUIT\r\n", 8);
    EXPECT_EQ(TakeAll(reader, true), QByteArrayList({"<too long>", "QUIT\r\n"}));

    // The lines of a post have no limit.
    reader.Append(tooLong.constData(), tooLong.size());
    EXPECT_EQ(TakeAll(reader, false), QByteArrayList({tooLong}));
}

TEST(Wildmat, MatchesAsNewsServersDo) {
    struct Case {
        const char* text;
        const char* wildmat;
        bool matches;
    };
    const Case cases[] = {
        {"comp.lang.c", "comp.*", true},
        {"comp.lang.c", "*.c", true},
        {"comp.lang.c", "comp.lang.?", true},
        {"comp.lang.cc", "comp.lang.?", false},
        {"alt.test", "comp.*", false},
        {"comp.lang.c", "comp.*,!comp.lang.*", false},
        {"comp.os", "comp.*,!comp.lang.*", true},
        {"alt.b", "alt.[abc]", true},
        {"alt.d", "alt.[a-c]", false},
        {"alt.d", "alt.[^a-c]", true},
        {"comp.lang.c", "*", true},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"alt.x", "!alt.*,alt.x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWildmat(c.text, c.wildmat), c.matches) << c.text << " ~ " << c.wildmat;
    }
}
