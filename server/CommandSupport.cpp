#include "CommandSupport.h"

#include <QtGlobal>
#include <algorithm>

#include "ConnectInfo.h"
#include "QueryServer.h"

namespace {

bool AllDigits(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Asked-for dates lie in the past, so a two-digit year never means one still to come.
int FullYear(int twoDigits, const QDate& today) {
    const int now = today.year();
    const int century = now - now % 100;
    return twoDigits <= now % 100 ? century + twoDigits : century - 100 + twoDigits;
}

QDate ParseDate(const QByteArray& text, const QDate& today) {
    if (!AllDigits(text) || (text.size() != 6 && text.size() != 8)) {
        return {};
    }
    const int year =
        text.size() == 8 ? text.left(4).toInt() : FullYear(text.left(2).toInt(), today);
    const QByteArray rest = text.right(4);
    return QDate(year, rest.left(2).toInt(), rest.right(2).toInt());
}

}  // namespace

TQueryServer* SelectedStore(TConnectInfo& session) {
    if (session.CurrentGroup.trimmed().isEmpty()) {
        return nullptr;
    }
    TQueryServer& store = session.Store();
    if (store.CurrentGroupNo == 0) {
        TGroup group;
        store.SelectGroup(group, session.CurrentGroup);  // after the view was dropped
    }
    return store.CurrentGroupNo == 0 ? nullptr : &store;
}

std::span<const TArticleHeader> ArticleHeaders() {
    return ArticleHeaderFields;
}

const TArticleHeader* FindHeader(const QByteArray& name) {
    for (const TArticleHeader& header : ArticleHeaderFields) {
        if (qstricmp(header.Name, name.constData()) == 0) {
            return &header;
        }
    }
    return nullptr;
}

namespace {

// Text as newsreaders get it: its last line ended, so the end line "." stands on its own.
QByteArray WithLineEnd(const QByteArray& text) {
    return text.isEmpty() || text.endsWith("\r\n") ? text : text + "\r\n";
}

}  // namespace

QByteArray HeadText(const TArticleFields& article) {
    if (!article.HeaderBlock.isEmpty()) {
        return WithLineEnd(article.HeaderBlock);  // every header as it came, MIME ones too
    }
    QByteArray text;
    for (const TArticleHeader& header : ArticleHeaderFields) {
        const QByteArray& value = article.*header.Field;
        if (!value.trimmed().isEmpty()) {
            text += QByteArray(header.Name) + ": " + value + "\r\n";
        }
    }
    return text;
}

QByteArray BodyText(const TArticleFields& article) {
    if (!article.HeaderBlock.isEmpty()) {
        return WithLineEnd(article.MessageText) + ".\r\n";
    }
    // Stored before header blocks were kept, and served as it always was.
    return "\r\n" + article.MessageText + "\r\n\r\n.\r\n";
}

QByteArray LineValue(const QByteArray& value) {
    QByteArray line;
    line.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            continue;  // a folded line goes on after its line break
        }
        line += c == '\t' ? ' ' : c;
    }
    return line;
}

bool IsMessageId(const QByteArray& argument) {
    return argument.size() >= 2 && argument.startsWith('<') && argument.endsWith('>');
}

qint64 ArticleNumber(const QByteArray& text) {
    if (!AllDigits(text)) {
        return -1;
    }
    qint64 number = 0;
    for (const char c : text) {
        number = std::min(number * 10 + (c - '0'), BeyondArticleNumbers);
    }
    return number;
}

bool ParseRange(const QByteArray& text, int groupLast, qint64& low, qint64& high) {
    const qsizetype dash = text.indexOf('-');
    low = ArticleNumber(dash < 0 ? text : text.left(dash));
    if (low < 0) {
        return false;
    }
    if (dash < 0) {
        high = low;
        return true;
    }
    const QByteArray last = text.mid(dash + 1);
    high = last.isEmpty() ? std::max<qint64>(groupLast, low) : ArticleNumber(last);
    return high >= 0;
}

QDateTime ParseNewsDateTime(const QByteArray& date, const QByteArray& time, bool gmt, QDate today) {
    if (!today.isValid()) {
        today = gmt ? QDateTime::currentDateTimeUtc().date() : QDate::currentDate();
    }
    const QDate day = ParseDate(date, today);
    if (!day.isValid() || !AllDigits(time) || time.size() != 6) {
        return {};
    }
    const QTime at(time.left(2).toInt(), time.mid(2, 2).toInt(), time.right(2).toInt());
    if (!at.isValid()) {
        return {};
    }
    return QDateTime(day, at, gmt ? Qt::UTC : Qt::LocalTime);
}

QDate ParseCreationDate(const QString& text) {
    return ParseDate(text.trimmed().toLatin1(), QDate::currentDate());
}
