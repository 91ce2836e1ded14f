#include "QueuedPost.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// Where the header ends: the offset of the first byte of the empty line, or of the end line "."
// when the article has no body (the text's size when there is neither). The end line is never a
// header line: what is added after it is cut off when the article is sent. `lineEnd` gets the
// line end the header's last line uses.
qsizetype HeaderEnd(const QByteArray& text, QByteArray* lineEnd = nullptr) {
    qsizetype start = 0;
    QByteArray last = "\r\n";
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        qsizetype length = (newline < 0 ? text.size() : newline) - start;
        if (newline >= 0 && length > 0 && text[newline - 1] == '\r') {
            --length;
        }
        if (length == 0 || (length == 1 && text[start] == '.')) {
            break;
        }
        if (newline < 0) {
            start = text.size();  // a last header line without its end
            break;
        }
        last = text[newline - 1] == '\r' ? "\r\n" : "\n";
        start = newline + 1;
    }
    if (lineEnd != nullptr) {
        *lineEnd = last;
    }
    return start;
}

bool StartsWithNoCase(const QByteArray& line, const QByteArray& prefix) {
    return line.size() >= prefix.size() &&
           qstrnicmp(line.constData(), prefix.constData(), prefix.size()) == 0;
}

// A domain fit for the right side of an identifier: labels of letters, digits and hyphens.
bool IsDomain(const QByteArray& text) {
    static const QRegularExpression domain(
        QStringLiteral(R"(^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)"
                       R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$)"));
    return text.size() <= 253 && domain.match(QString::fromLatin1(text)).hasMatch();
}

// The domain of an address in a From value: "Name <user@domain>", "user@domain (Name)" or
// "user@domain".
QByteArray AddressDomain(const QByteArray& from) {
    QByteArray address = from;
    const qsizetype open = from.lastIndexOf('<');
    if (open >= 0) {
        address = from.mid(open + 1, from.indexOf('>', open) - open - 1);
    } else {
        for (const QByteArray& word : from.simplified().split(' ')) {
            if (word.contains('@')) {
                address = word;
                break;
            }
        }
    }
    const qsizetype at = address.lastIndexOf('@');
    return at < 0 ? QByteArray() : address.mid(at + 1).trimmed().toLower();
}

}  // namespace

QByteArray PostText(const QByteArray& file) {
    const qsizetype nul = file.indexOf('\0');
    return nul < 0 ? file : file.left(nul);
}

QByteArray PostHeader(const QByteArray& text, const QByteArray& name) {
    const QByteArray head = text.left(HeaderEnd(text));
    const QByteArray prefix = name + ':';
    QByteArray value;
    bool inside = false;
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (inside) {
            if (line.isEmpty() || (line[0] != ' ' && line[0] != '\t')) {
                break;
            }
            value += ' ' + line.trimmed();
        } else if (StartsWithNoCase(line, prefix)) {
            value = line.mid(prefix.size()).trimmed();
            inside = true;
        }
    }
    return value.trimmed();
}

QByteArray NewMessageId(const QByteArray& from) {
    QByteArray domain = AddressDomain(from);
    if (!IsDomain(domain)) {
        domain = QSysInfo::machineHostName().toLatin1().toLower();
        if (!IsDomain(domain)) {
            domain = "parlowen.invalid";
        }
    }
    const quint64 random = QRandomGenerator::system()->generate64();
    return "<parlowen." + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.' +
           QByteArray::number(random, 36) + '@' + domain + '>';
}

QByteArray WithMessageId(const QByteArray& text, const QByteArray& id) {
    QByteArray lineEnd;
    const qsizetype end = HeaderEnd(text, &lineEnd);
    QByteArray result = text;
    if (end > 0 && end == text.size() && !text.endsWith('\n')) {
        // A header without a body whose last line has no end: the new line comes after one.
        result += lineEnd;
        return result + "Message-ID: " + id + lineEnd;
    }
    return result.insert(end, "Message-ID: " + id + lineEnd);
}

bool IsDuplicateRefusal(const QByteArray& reply) {
    const QList<QByteArray> words = reply.simplified().split(' ');
    if (words.value(0) != "441") {
        return false;
    }
    // "441 435 ...": the refusal carries the transfer code for an article the server has.
    if (words.value(1) == "435") {
        return true;
    }
    // Without the code, only a reply that says no more than that the article is a duplicate;
    // "Duplicate \"Subject\" header" is a fault of the article.
    const QByteArray rest = reply.simplified().mid(4).toLower();
    static const QRegularExpression duplicate(QStringLiteral(
        R"(^(?:duplicate|duplicate (?:article|message-id)(?: .*)?|article already exists)$)"));
    return duplicate.match(QString::fromLatin1(rest)).hasMatch();
}
