// One stored article and the lists the read side keeps about a group's articles. Article text
// is kept as the bytes the server sent: newsgroups carry every 8-bit character set, and a
// newsreader must get back exactly what was stored.
#pragma once

#include <QByteArray>
#include <vector>

struct TAttachment {
    QByteArray Text;
};

// The header fields and body, in the order the store and the newsreaders' commands use them.
struct TArticleFields {
    QByteArray ArticleFrom;     // From:
    QByteArray DateCreate;      // local date of storing, "dd/mm/yyyy"
    QByteArray DateTimeCreate;  // Date:
    QByteArray TimeCreate;      // local time of storing, "hh:nn:ss"
    int ArticleNo = 0;          // local number within the group
    QByteArray MessageId;       // Message-ID:, angle brackets included
    QByteArray Newsgroups;
    QByteArray Subject;
    QByteArray Path;
    QByteArray FollowupTo;
    QByteArray Expires;
    QByteArray ReplyTo;
    QByteArray Sender;
    QByteArray References;
    QByteArray Control;
    QByteArray Distribution;
    QByteArray Keywords;
    QByteArray Summary;
    QByteArray Approved;
    QByteArray Lines;
    QByteArray XRef;
    QByteArray Organisation;
    QByteArray MessageText;  // the body
    // The header lines as they came, every one in its order, each ended by its CR LF. Empty for
    // an article stored before header blocks were kept: newsreaders get its headers made from
    // the fields above.
    QByteArray HeaderBlock;
};

// An article as the receiver builds it and the store keeps it, attachments included.
struct TArticle : TArticleFields {
    std::vector<TAttachment> Attachments;
};

// An article as the local server reads it: its attachments are the query server's own list,
// valid until the next fetch or the end of that query server.
struct RArticle : TArticleFields {
    const std::vector<TAttachment>* Attachments = nullptr;
};

// A header the store keeps in a field of its own.
struct TArticleHeader {
    const char* Name;  // as the local server writes it; looked for in any letter case
    QByteArray TArticleFields::*Field;
};

// The headers the store keeps, in the order a rebuilt article shows them.
inline constexpr TArticleHeader ArticleHeaderFields[] = {
    {"From", &TArticleFields::ArticleFrom},
    {"Date", &TArticleFields::DateTimeCreate},
    {"NewsGroups", &TArticleFields::Newsgroups},
    {"Subject", &TArticleFields::Subject},
    {"Message-ID", &TArticleFields::MessageId},
    {"Path", &TArticleFields::Path},
    {"Reply-To", &TArticleFields::ReplyTo},
    {"Sender", &TArticleFields::Sender},
    {"Followup-To", &TArticleFields::FollowupTo},
    {"Expires", &TArticleFields::Expires},
    {"References", &TArticleFields::References},
    {"Control", &TArticleFields::Control},
    {"Distribution", &TArticleFields::Distribution},
    {"Organization", &TArticleFields::Organisation},
    {"Keywords", &TArticleFields::Keywords},
    {"Summary", &TArticleFields::Summary},
    {"Approved", &TArticleFields::Approved},
    {"Lines", &TArticleFields::Lines},
    {"Xref", &TArticleFields::XRef},
};

struct TArticleSummary {
    int ArticleNo = 0;
    QByteArray MessageId;
};

struct TArticleId {
    QByteArray MessageId;
};

// Text as read back from the store: every byte up to and including the blank (control
// characters too) is removed at both ends.
QByteArray TrimmedText(const QByteArray& text);
inline QByteArray TrimmedText(const char* text) {
    return TrimmedText(QByteArray(text));
}
