// What the upload job reads from and adds to a queued post's text.
#include <gtest/gtest.h>

#include <QSet>

#include "QueuedPost.h"

namespace {

const QByteArray Posted =
    "From: Some Body <some.body@Example.ORG>\r\n"
    "Newsgroups: alt.test\r\n"
    "Subject: a subject\r\n"
    "  that goes on\r\n"
    "\r\n"
    "Message-ID: <not.a.header@body>\r\n"
    ".\r\n";

TEST(QueuedPostTest, HeaderValuesComeFromTheHeaderOnly) {
    struct Case {
        const char* Name;
        QByteArray Value;
    } cases[] = {
        {"Subject", "a subject that goes on"},  // continued
        {"subject", "a subject that goes on"},  // letter case aside
        {"From", "Some Body <some.body@Example.ORG>"},
        {"Message-ID", ""},  // a body line is not a header
        {"Newsgroup", ""},   // a prefix of a name is not the name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PostHeader(Posted, c.Name), c.Value) << c.Name;
    }
}

TEST(QueuedPostTest, TheTextEndsAtTheFirstNul) {
    EXPECT_EQ(PostText(QByteArray("Subject: x\r\n\r\nbody\r\n.\r\n\0junk", 28)),
              "Subject: x\r\n\r\nbody\r\n.\r\n");
    EXPECT_EQ(PostText(Posted), Posted);
}

TEST(QueuedPostTest, TheIdentifierJoinsTheHeaderInTheTextsOwnLineEnds) {
    struct Case {
        const char* What;
        QByteArray Text;
        QByteArray Expected;
    } cases[] = {
        {"CR LF", "Subject: s\r\n\r\nbody\r\n.\r\n",
         "Subject: s\r\nMessage-ID: <a@b.c>\r\n\r\nbody\r\n.\r\n"},
        {"bare LF", "Subject: s\n\nbody\n", "Subject: s\nMessage-ID: <a@b.c>\n\nbody\n"},
        {"a header and no body", "Subject: s\r\n", "Subject: s\r\nMessage-ID: <a@b.c>\r\n"},
        {"a last header line without its end", "Subject: s",
         "Subject: s\r\nMessage-ID: <a@b.c>\r\n"},
        {"a continued last header line", "Subject: s\r\n t\r\n\r\nb\r\n",
         "Subject: s\r\n t\r\nMessage-ID: <a@b.c>\r\n\r\nb\r\n"},
        // The end line is never a header line: what follows it is not sent.
        {"a header and the end line", "Subject: s\r\n.\r\n",
         "Subject: s\r\nMessage-ID: <a@b.c>\r\n.\r\n"},
        {"a header and the end line, bare LF", "Subject: s\n.\n",
         "Subject: s\nMessage-ID: <a@b.c>\n.\n"},
        {"a header and the end line without its end", "Subject: s\r\n.",
         "Subject: s\r\nMessage-ID: <a@b.c>\r\n."},
    };
    for (const Case& c : cases) {
        const QByteArray result = WithMessageId(c.Text, "<a@b.c>");
        EXPECT_EQ(result, c.Expected) << c.What;
        EXPECT_EQ(PostHeader(result, "Message-ID"), "<a@b.c>") << c.What;
    }
}

TEST(QueuedPostTest, NewIdentifiersAreUniqueAndInTheSendersDomain) {
    struct Case {
        QByteArray From;
        QByteArray Domain;  // empty: not the address's
    } cases[] = {
        {"Some Body <some.body@Example.ORG>", "@example.org>"},
        {"some.body@news.example.net (Some Body)", "@news.example.net>"},
        {"plain@example.com", "@example.com>"},
        {"Nobody <nobody>", ""},
        {"Bad <x@exa mple.org>", ""},
        {"Bad <x@-example.org>", ""},
        {"", ""},
    };
    QSet<QByteArray> seen;
    for (const Case& c : cases) {
        const QByteArray id = NewMessageId(c.From);
        EXPECT_TRUE(id.startsWith('<') && id.endsWith('>') && id.count('@') == 1) << id.data();
        EXPECT_FALSE(id.contains(' ')) << id.data();
        if (!c.Domain.isEmpty()) {
            EXPECT_TRUE(id.endsWith(c.Domain)) << c.From.data() << " -> " << id.data();
        } else {
            // Not the unusable one: this machine's domain, or one that is no one's.
            const QByteArray domain = id.mid(id.indexOf('@') + 1);
            EXPECT_FALSE(domain.startsWith('-') || domain.contains("mple.org")) << id.data();
        }
        seen.insert(id);
    }
    for (int i = 0; i < 1000; ++i) {
        seen.insert(NewMessageId("a@example.org"));
    }
    EXPECT_EQ(seen.size(), 1000 + static_cast<qsizetype>(std::size(cases)));
}

TEST(QueuedPostTest, OnlyARefusalForADuplicateMeansTheServerHasTheArticle) {
    struct Case {
        QByteArray Reply;
        bool Duplicate;
    } cases[] = {
        {"441 435 Duplicate", true},
        {"441 435 Duplicate\r\n", true},
        {"441 Duplicate", true},
        {"441 duplicate article", true},
        {"441 Article already exists", true},
        {"441 437 Duplicate \"Subject\" header", false},
        {"441 Duplicate \"Subject\" header", false},
        {"441 437 Too many newsgroups", false},
        {"441 posting failed", false},
        {"440 Posting not allowed", false},
        {"435 Duplicate", false},
        {"240 article posted ok", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDuplicateRefusal(c.Reply), c.Duplicate) << c.Reply.data();
    }
}

}  // namespace
