// How replies are cut, chunk boundary by chunk boundary. Over loopback the platform may join
// writes, so the exact boundaries are tried here, feeding the chunks directly.
#include <gtest/gtest.h>

#include <vector>

#include "ReplyCutter.h"

namespace {

struct TCutCase {
    const char* Name;
    std::vector<QByteArray> Chunks;
    std::vector<TReplyPiece> Expected;
};

}  // namespace

void PrintTo(const TReplyPiece& piece, std::ostream* out) {
    *out << int(piece.Stage) << ":\"" << piece.Text.toStdString() << '"';
}

TEST(ReplyCutter, CutsStatusDataAndEndWhereverTheChunksBreak) {
    const std::vector<TCutCase> cases = {
        {"all in one write",
         {"224 ok\r\n1\tx\r\n.\r\n"},
         {{0, "224 ok"}, {1, "1\tx\r\n.\r\n"}, {2, {}}}},
        {"status line split inside",
         {"22", "4 ok\r\n1\r\n.\r\n"},
         {{0, "224 ok"}, {1, "1\r\n.\r\n"}, {2, {}}}},
        {"status line end split", {"224 ok\r", "\n.\r\n"}, {{0, "224 ok"}, {1, ".\r\n"}, {2, {}}}},
        {"status alone, then the end line alone",
         {"224 ok\r\n", ".\r\n"},
         {{0, "224 ok"}, {1, ""}, {1, ".\r\n"}, {2, {}}}},
        {"end line in a chunk of its own",
         {"222 body\r\nline", "\r\n.\r\n"},
         {{0, "222 body"}, {1, "line"}, {1, "\r\n.\r\n"}, {2, {}}}},
        {"end line split after the line end",
         {"222 body\r\nline\r\n", ".\r\n"},
         {{0, "222 body"}, {1, "line\r\n"}, {1, ".\r\n"}, {2, {}}}},
        {"end line split over three chunks",
         {"222 body\r\nline\r", "\n.", "\r\n"},
         {{0, "222 body"}, {1, "line\r"}, {1, "\n."}, {1, "\r\n"}, {2, {}}}},
        {"doubled dots are data",
         {"222 body\r\n..\r\n.x\r\n", "..\r\n.\r\n"},
         {{0, "222 body"}, {1, "..\r\n.x\r\n"}, {1, "..\r\n.\r\n"}, {2, {}}}},
        {"an error status ends the reply at once",
         {"423 no such article\r\n"},
         {{0, "423 no such article"}, {2, {}}}},
        {"an error status ends the reply, whatever follows",
         {"430 no\r\nstray", "more\r\n.\r\n"},
         {{0, "430 no"}, {2, {}}}},
        {"bytes after the end line belong to no reply",
         {"224 ok\r\n.\r\n500 stray\r\n"},
         {{0, "224 ok"}, {1, ".\r\n"}, {2, {}}}},
        {"no end line yet", {"224 ok\r\nline\r\n"}, {{0, "224 ok"}, {1, "line\r\n"}}},
    };
    for (const TCutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReplyCutter cutter;
        cutter.Start();
        std::vector<TReplyPiece> pieces;
        for (const QByteArray& chunk : c.Chunks) {
            cutter.Feed(chunk, pieces);
        }
        EXPECT_EQ(pieces, c.Expected);
        EXPECT_EQ(cutter.Done(), !c.Expected.empty() && c.Expected.back().Stage == 2);
    }
}

TEST(ReplyCutter, StartsAfreshForTheNextReply) {
    TReplyCutter cutter;
    cutter.Start();
    std::vector<TReplyPiece> pieces;
    cutter.Feed("215 list\r\n.\r\n", pieces);
    ASSERT_TRUE(cutter.Done());
    cutter.Start();
    pieces.clear();
    cutter.Feed("215 again\r\nx 1 1 y\r\n", pieces);
    EXPECT_EQ(pieces.front().Stage, 0);
    EXPECT_EQ(pieces.front().Text, "215 again");
    EXPECT_FALSE(cutter.Done());
}

TEST(ReplyCutter, RepliesSharingChunksAreCutApartByTheBytesEachTakes) {
    struct TCase {
        const char* Name;
        std::vector<QByteArray> Chunks;
        std::vector<std::vector<TReplyPiece>> Replies;
    };
    const std::vector<TCase> cases = {
        {"two replies in one chunk",
         {"221 h\r\nA: b\r\n.\r\n222 b\r\ntext\r\n.\r\n"},
         {{{0, "221 h"}, {1, "A: b\r\n.\r\n"}, {2, {}}},
          {{0, "222 b"}, {1, "text\r\n.\r\n"}, {2, {}}}}},
        {"a refusal between two replies",
         {"222 b\r\nx\r\n.\r\n423 no\r\n222 b\r\n.\r\n"},
         {{{0, "222 b"}, {1, "x\r\n.\r\n"}, {2, {}}},
          {{0, "423 no"}, {2, {}}},
          {{0, "222 b"}, {1, ".\r\n"}, {2, {}}}}},
        {"the next status line cut after its CR",
         {"222 b\r\n.\r\n423 n", "o\r", "\n430 gone\r\n"},
         {{{0, "222 b"}, {1, ".\r\n"}, {2, {}}},
          {{0, "423 no"}, {2, {}}},
          {{0, "430 gone"}, {2, {}}}}},
        {"an end line straddling chunks, the next reply right behind it",
         {"222 b\r\ny\r\n.", "\r\n221 h\r\n.\r\n"},
         {{{0, "222 b"}, {1, "y\r\n."}, {1, "\r\n"}, {2, {}}},
          {{0, "221 h"}, {1, ".\r\n"}, {2, {}}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReplyCutter cutter;
        cutter.Start();
        std::vector<std::vector<TReplyPiece>> replies(1);
        for (const QByteArray& chunk : c.Chunks) {
            QByteArrayView rest(chunk);
            while (!rest.isEmpty()) {
                const qsizetype used = cutter.Feed(rest, replies.back());
                ASSERT_GT(used, 0);
                rest = rest.sliced(used);
                if (cutter.Done()) {
                    cutter.Start();
                    replies.emplace_back();
                }
            }
        }
        EXPECT_TRUE(replies.back().empty());  // nothing began after the last reply
        replies.pop_back();
        EXPECT_EQ(replies, c.Replies);
    }
}

TEST(LineReader, CompletesOnItsLineEndAndDropsWhatFollows) {
    TStatusLineReader reader;
    reader.Start();
    QByteArray line;
    EXPECT_FALSE(reader.Feed("211 3 1 3 a.", line));
    EXPECT_FALSE(reader.Feed("b\r", line));
    EXPECT_TRUE(reader.Feed("\nstray", line));
    EXPECT_EQ(line, "211 3 1 3 a.b\r\n");
    EXPECT_FALSE(reader.Feed("more\r\n", line));
    EXPECT_EQ(line, "211 3 1 3 a.b\r\n");
}
