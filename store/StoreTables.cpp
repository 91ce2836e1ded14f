#include "StoreTables.h"

#include "Config.h"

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
