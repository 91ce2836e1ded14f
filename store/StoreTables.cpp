#include "StoreTables.h"

#include "Config.h"
#include "Sqlite.h"

QString ReadStoreDirectory() {
    QString directory = TDBConfig().ReadDatabaseDirectory();
    if (!directory.isEmpty() && !directory.endsWith(u'/')) {
        directory += u'/';  // a directory typed without its separator still names the same place
    }
    return directory;
}

TEngineContextPtr NewStoreContext() {
    TEngineContextPtr context(code4initP());
    code4autoOpen(context.get(), 0);
    code4errTagName(context.get(), 1);
    return context;
}

std::string TablePath(const QString& directory, const char* table) {
    return directory.toStdString() + table;
}

QString StoreFilePath(const QString& directory) {
    return directory + QLatin1String(StoreFileName);
}

QString StoreDamage() {
    const QString directory = ReadStoreDirectory();
    if (directory.isEmpty()) {
        return {};  // no store yet; a bare "Store.db" would be looked for in any directory
    }
    const QString path = StoreFilePath(directory);
    const QString damage = SqliteFileDamage(path);
    if (damage.isEmpty()) {
        return {};
    }
    return QStringLiteral(
               "Parlowen's article store %1 is damaged (%2). Move it aside to start "
               "with an empty store, or restore it from a backup.")
        .arg(path, damage);
}

std::vector<TStoredGroup> StoredGroups() {
    const TEngineContextPtr context = NewStoreContext();
    const TOpenTable newsgroup(context.get(), TablePath(ReadStoreDirectory(), "NEWSGROUP"));
    TOpenRelation relation(newsgroup);
    relate4querySet(relation, "NGROUPNO > 0");
    relate4sortSet(relation, "NGROUPNO");
    TField* name = d4field(newsgroup, "GROUPNAME");
    TField* subscribed = d4field(newsgroup, "SUBSCRIBED");
    std::vector<TStoredGroup> groups;
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        groups.push_back({QString::fromUtf8(TrimmedText(f4str(name))),
                          TrimmedText(f4str(subscribed)).toUpper() == "Y"});
    }
    error4exitTest(context.get());
    return groups;
}

QByteArray TrimmedText(const QByteArray& bytes) {
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && static_cast<unsigned char>(bytes[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(bytes[last - 1]) <= ' ') {
        --last;
    }
    return bytes.sliced(first, last - first);
}
