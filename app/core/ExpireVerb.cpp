#include "ExpireVerb.h"

#include <QTextStream>

#include "CleanupActions.h"
#include "CommandLine.h"
#include "Config.h"
#include "StoreTables.h"
#include "TerminalText.h"

namespace {

QString Counted(int count, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString Days(int days) {
    return Counted(days, QStringLiteral("day"), QStringLiteral("days"));
}

}  // namespace

QString ExpiredInWords(int deleted, int days) {
    return QStringLiteral("Deleted %1 stored more than %2 ago.")
        .arg(Counted(deleted, QStringLiteral("article"), QStringLiteral("articles")), Days(days));
}

QString KeepDaysInWords(int days) {
    return QStringLiteral("Articles kept: ") + (days > 0 ? Days(days) : QStringLiteral("for ever"));
}

int ParseDays(const char* verb, const QString& text, int least) {
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text) {
        digits = digits && c >= u'0' && c <= u'9';
    }
    const int days = digits ? text.toInt() : -1;
    if (days < least || days > MaxKeepDays) {
        throw EStartOptions(QStringLiteral("%1 needs a number of days from %2 to %3, not \"%4\"")
                                .arg(QString::fromLatin1(verb))
                                .arg(least)
                                .arg(MaxKeepDays)
                                .arg(text)
                                .toStdString());
    }
    return days;
}

int RunExpireVerb(const QString& value) {
    const int days =
        value.isEmpty() ? TNNTPConfig().ReadKeepArticleDays() : ParseDays("--expire", value, 1);
    QTextStream out(stdout);
    if (days == 0) {
        out << "Articles are kept for ever, so none was deleted; set how many days to keep them "
               "with --keep-articles=DAYS, or give them: --expire=DAYS\n";
        return 0;
    }
    if (const QString damage = StoreDamage(); !damage.isEmpty()) {
        QTextStream(stderr) << "parlowen: " << TerminalSafe(damage) << '\n';
        return 1;
    }
    out << ExpiredInWords(DeleteOldArticles(days), days) << '\n';
    return 0;
}

int RunKeepArticlesVerb(const QString& value) {
    TNNTPConfig().WriteKeepArticleDays(ParseDays("--keep-articles", value, 0));
    const int days = TNNTPConfig().ReadKeepArticleDays();  // what the downloads will use
    QTextStream(stdout) << KeepDaysInWords(days)
                        << (days > 0 ? QStringLiteral("; older ones are deleted after each "
                                                      "download (and by --expire)")
                                     : QString())
                        << '\n';
    return 0;
}
