// The group list loads set up as a user would have them: options naming the fake upstream, and
// ways to see what a load left in the store and in the group list file.
#pragma once

#include <QFile>
#include <ostream>

#include "DownloadFixture.h"
#include "ProgramHome.h"
#include "Sqlite.h"
#include "StoreTables.h"

// Failures name the strings: gtest would print Qt's strings as bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime& when, std::ostream* out) {
    *out << when.toString(Qt::ISODateWithMs).toStdString();
}

class GroupListFixture : public DownloadFixture {
protected:
    // A LIST or NEWGROUPS reply: the status line, the lines as given and the end line.
    static QByteArray Reply(const QByteArrayList& lines, const QByteArray& status = "215 list") {
        QByteArray reply = status + "\r\n";
        for (const QByteArray& line : lines) {
            reply += line + "\r\n";
        }
        return reply + ".\r\n";
    }

    // The group table in record order, a record a line: "number name posting date".
    static QStringList StoredGroupRows() {
        TSqliteDatabase db(StoreFilePath());
        TSqliteStatement rows(db,
                              "SELECT NGROUPNO, GROUPNAME, POSTING, NDATECREAT FROM NEWSGROUP "
                              "ORDER BY recno");
        QStringList result;
        while (rows.Step()) {
            result << QStringLiteral("%1 %2 %3 %4")
                          .arg(rows.ColumnInt64(0))
                          .arg(rows.ColumnText(1).trimmed(), rows.ColumnText(2).trimmed(),
                               rows.ColumnText(3).trimmed());
        }
        return result;
    }
    static QStringList StoredNames() {
        QStringList names;
        for (const TStoredGroup& group : StoredGroups()) {
            names << group.Name;
        }
        return names;
    }
    static int StoredArticles() {
        TSqliteDatabase db(StoreFilePath());
        TSqliteStatement count(db, "SELECT count(*) FROM ARTICLE");
        count.Step();
        return static_cast<int>(count.ColumnInt64(0));
    }

    // Adds the groups to the store as a list load would.
    static void AddGroups(const QStringList& names) {
        TMaintenanceServer store;
        for (const QString& name : names) {
            ASSERT_TRUE(store.AddNewsGroup({name, Today(), {}, {}, QStringLiteral("y")}));
        }
    }

    // The group list file's names in order, subscribed ones with a leading "*".
    static QStringList FileNames() {
        TFat list;
        list.Open(GroupListPath());
        QStringList names;
        for (int row = 0; row < list.ViewCount(); ++row) {
            names << (list.IsViewSubscribed(row) ? QStringLiteral("*") : QString()) +
                         list.ViewName(row);
        }
        return names;
    }
    static QByteArray FileBytes() {
        QByteArray bytes;
        for (const char* suffix : {".Dat", ".Fat"}) {
            QFile file(GroupListPath() + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly)) {
                bytes += file.readAll() + '|';
            }
        }
        return bytes;
    }

    // Writes the group list file: names with a leading "*" are subscribed.
    static void WriteList(const QStringList& names) {
        TFat list;
        list.Open(GroupListPath());
        list.Clear();
        for (const QString& name : names) {
            list.Add(name.startsWith(u'*') ? name.mid(1) : name);
        }
        list.SetFilter(QString());
        for (int row = 0; row < names.size(); ++row) {
            if (names[row].startsWith(u'*')) {
                list.SubscribeView(row);
            }
        }
        list.Save(GroupListPath());
    }

    static QString Today() { return QDate::currentDate().toString(QStringLiteral("yyMMdd")); }
};
