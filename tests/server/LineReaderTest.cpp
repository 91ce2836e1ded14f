#include <gtest/gtest.h>

#include <QByteArrayList>

#include "LineReader.h"

namespace {

QByteArrayList TakeAll(TLineReader& reader, qsizetype maxLength = TLineReader::MaxCommandLine) {
    QByteArrayList lines;
    QByteArray line;
    bool tooLong = false;
    while (reader.TakeLine(line, maxLength, tooLong)) {
        lines << (tooLong ? QByteArray("<too long>") : line);
    }
    return lines;
}

}  // namespace

TEST(LineReader, CutsAtCrLfOrBareLfAndKeepsAPartialLineForLater) {
    TLineReader reader;
    const QByteArray input = "GROUP a\r\nGROUP b\nGROU";
    reader.Append(input.constData(), input.size());
    EXPECT_EQ(TakeAll(reader), QByteArrayList({"GROUP a\r\n", "GROUP b\n"}));
    reader.Append("P c\r\n", 5);
    EXPECT_EQ(TakeAll(reader), QByteArrayList({"GROUP c\r\n"}));
    EXPECT_EQ(WithoutLineEnd("GROUP c\r\n"), "GROUP c");
    EXPECT_EQ(WithoutLineEnd("GROUP c\n"), "GROUP c");
}

TEST(LineReader, CommandLinesOver512OctetsAreReportedOnceEvenWhenTheyArriveInPieces) {
    TLineReader reader;
    const QByteArray fits = QByteArray(510, 'x') + "\r\n";
    const QByteArray tooLong = QByteArray(511, 'y') + "\r\n";
    reader.Append(fits.constData(), fits.size());
    reader.Append(tooLong.constData(), tooLong.size());
    EXPECT_EQ(TakeAll(reader), QByteArrayList({fits, "<too long>"}));

    const QByteArray huge(100000, 'z');
    for (int i = 0; i < 10; ++i) {
        reader.Append(huge.constData(), huge.size());
        EXPECT_TRUE(TakeAll(reader).isEmpty());
        EXPECT_LE(reader.Buffered(), huge.size());  // nothing of it piles up
    }
    reader.Append("\r\nQUIT\r\n", 8);
    EXPECT_EQ(TakeAll(reader), QByteArrayList({"<too long>", "QUIT\r\n"}));

    // The lines of a post have a limit of their own.
    reader.Append(tooLong.constData(), tooLong.size());
    EXPECT_EQ(TakeAll(reader, 1024), QByteArrayList({tooLong}));
}

TEST(LineReader, ALongLineInPiecesIsKeptWholeWithinItsLimitAndDroppedAsItArrivesBeyond) {
    const QByteArray piece(1000, 'p');
    struct Case {
        qsizetype maxLength;
        bool kept;
    };
    for (const Case& c : {Case{100 * 1000 + 2, true}, Case{50 * 1000, false}}) {
        TLineReader reader;
        for (int i = 0; i < 100; ++i) {
            reader.Append(piece.constData(), piece.size());
            EXPECT_TRUE(TakeAll(reader, c.maxLength).isEmpty());
            EXPECT_LE(reader.Buffered(), c.maxLength + piece.size());
        }
        reader.Append("\r\n.\r\n", 5);
        const QByteArray whole = piece.repeated(100) + "\r\n";
        EXPECT_EQ(TakeAll(reader, c.maxLength),
                  QByteArrayList({c.kept ? whole : QByteArray("<too long>"), ".\r\n"}))
            << c.maxLength;
    }
}
