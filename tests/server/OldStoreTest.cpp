// A store as schema version 3 wrote it (tests/store/data/StoreVersion3.db, made by that version's
// store code and left as it was) is brought up to date when the server first opens it, and
// newsreaders get from it exactly the bytes that version served.
//
// What it holds: "comp.old" (posting allowed, created 250101) with 1 and 2 stored before header
// blocks were kept (2 has a NUL byte in its body), and 3 to 5 with their header blocks (4 with
// an empty body, 5 with a body that does not end its last line); "alt.old" (no posting) with 3
// again as its 1, and one article of its own; "misc.empty" with none.
#include <QFile>

#include "ServerFixture.h"

namespace {

QByteArray Lines(std::initializer_list<QByteArray> lines) {
    QByteArray text;
    for (const QByteArray& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

const QByteArray OldHead1 = Lines({
    "From: Old Poster <old@example.org>",
    "Date: Sun, 01 Mar 2026 12:00:00 +0000",
    "NewsGroups: comp.old",
    "Subject: Old style <old1@example.org>",
    "Message-ID: <old1@example.org>",
    "Path: news.example.org!not-for-mail",
    "References: <root@example.org>",
    "Organization: Example Org",
    "Lines: 3",
    "Xref: news.example.org comp.old:7",
});

QByteArray KeptHead(const QByteArray& id, const QByteArray& subject) {
    return Lines({
        "Path: news.example.org!not-for-mail",
        "From: Kept Poster <kept@example.org>",
        "Newsgroups: comp.old,alt.old",
        "Subject: " + subject,
        "Date: Mon, 02 Mar 2026 13:30:00 +0000",
        "Message-ID: " + id,
        "References: <root@example.org> <old1@example.org>",
        "Content-Type: text/plain; charset=utf-8",
        "Lines: 2",
    });
}

QByteArray OverviewLine(const QByteArray& number, const QByteArray& id, bool kept,
                        const QByteArray& subject, const QByteArray& bytes) {
    return number + '\t' + subject + '\t' +
           (kept ? "Kept Poster <kept@example.org>\tMon, 02 Mar 2026 13:30:00 +0000\t"
                 : "Old Poster <old@example.org>\tSun, 01 Mar 2026 12:00:00 +0000\t") +
           id + '\t' + (kept ? "<root@example.org> <old1@example.org>" : "<root@example.org>") +
           '\t' + bytes + '\t' + (kept ? "2" : "3") + "\r\n";
}

class OldStoreTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        const QString store = ProgramDirectory() + QStringLiteral("Store.db");
        ASSERT_TRUE(QFile::copy(QStringLiteral(OLD_STORE_FIXTURE), store));
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
        Subscribe({QStringLiteral("comp.old"), QStringLiteral("alt.old")});
        StartServer();
        Reader = Connect();
    }

    std::unique_ptr<TNntpTestClient> Reader;
};

}  // namespace

TEST_F(OldStoreTest, EveryReplyIsWhatTheStoresOwnVersionServed) {
    static constexpr char nulText[] = "\r\nwith a NUL \0 inside\r\nend\r\n\r\n.\r\n";
    const QByteArray nulBody(nulText, sizeof nulText - 1);
    struct TCase {
        QByteArray Command;
        QByteArray Reply;  // every byte, multi-line block and end line included
    };
    const TCase cases[] = {
        {"GROUP comp.old", "211 5 1 5 comp.old\r\n"},
        {"LIST ACTIVE",
         Lines({"215 list of news groups follow", "comp.old 5 1 y", "alt.old 2 1 n", "."})},
        {"LISTGROUP", Lines({"211 5 1 5 comp.old list follows", "1", "2", "3", "4", "5", "."})},
        {"XOVER",
         "224 data follows\r\n" +
             OverviewLine("1", "<old1@example.org>", false, "Old style <old1@example.org>", "31") +
             OverviewLine("2", "<old2@example.org>", false, "Old style <old2@example.org>", "24") +
             OverviewLine("3", "<kept1@example.org>", true, "Kept one, a tab", "33") +
             OverviewLine("4", "<kept2@example.org>", true, "Kept two, empty body", "0") +
             OverviewLine("5", "<kept3@example.org>", true, "Kept three \xc3\xa9t\xc3\xa9", "11") +
             ".\r\n"},
        {"HDR :bytes 2-4", Lines({"225 Headers follow", "2 24", "3 33", "4 0", "."})},
        {"XHDR Newsgroups 3", Lines({"221 Header follows", "3 comp.old,alt.old", "."})},
        {"HDR Xref 1-", Lines({"225 Headers follow", "1 news.example.org comp.old:7",
                               "2 news.example.org comp.old:7", "3 ", "4 ", "5 ", "."})},
        {"ARTICLE 1", "220 1 <old1@example.org> article\r\n" + OldHead1 +
                          "\r\n\r\nfirst line\r\n..dotted\r\nlast line\r\n\r\n.\r\n"},
        {"HEAD 1", "221 1 <old1@example.org> head\r\n" + OldHead1 + ".\r\n"},
        {"BODY 2", "222 2 <old2@example.org> body\r\n" + nulBody},
        {"ARTICLE 3", "220 3 <kept1@example.org> article\r\n" +
                          KeptHead("<kept1@example.org>", "Kept\tone, a tab") +
                          "\r\nkept body line\r\n\r\n..kept dotted\r\n.\r\n"},
        {"ARTICLE 4", "220 4 <kept2@example.org> article\r\n" +
                          KeptHead("<kept2@example.org>", "Kept two, empty body") + "\r\n.\r\n"},
        {"BODY 5", "222 5 <kept3@example.org> body\r\nno line end\r\n.\r\n"},
        {"HEAD 5", "221 5 <kept3@example.org> head\r\n" +
                       KeptHead("<kept3@example.org>", "Kept three \xc3\xa9t\xc3\xa9") + ".\r\n"},
        {"NEXT", "421 No next article in this group\r\n"},
        {"LAST", "223 4 <kept2@example.org> retrieved\r\n"},
        {"OVER <old2@example.org>",
         "224 Overview information follows\r\n" +
             OverviewLine("0", "<old2@example.org>", false, "Old style <old2@example.org>", "24") +
             ".\r\n"},
        {"GROUP alt.old", "211 2 1 2 alt.old\r\n"},
        // A crossposted article by message-id: the selected group's copy, with its number there.
        {"STAT <kept1@example.org>", "223 1 <kept1@example.org> status\r\n"},
        {"XOVER 2", "224 data follows\r\n" +
                        OverviewLine("2", "<altonly@example.org>", false,
                                     "Old style <altonly@example.org>", "8") +
                        ".\r\n"},
        {"GROUP misc.empty", "211 0 0 0 misc.empty\r\n"},
        {"XOVER", "420 No articles selected\r\n"},
    };
    for (const TCase& c : cases) {
        Reader->SendRaw(c.Command + "\r\n");
        EXPECT_EQ(Reader->ReadBytes(c.Reply.size()), c.Reply) << c.Command.constData();
    }
    EXPECT_EQ(Reader->Command("MODE READER"), "200 Command accepted");  // nothing more was sent
}
