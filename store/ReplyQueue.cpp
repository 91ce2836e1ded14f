#include "ReplyQueue.h"

#include <QDir>
#include <QFile>

#include "FirstRun.h"

QStringList ReplyQueueFiles() {
    const QDir directory(ProgramDirectory());
    QStringList files;
    for (const QString& name :
         directory.entryList({QStringLiteral("*.news")}, QDir::Files, QDir::Name)) {
        files << directory.filePath(name);
    }
    return files;
}

int DeleteReplyQueue() {
    int kept = 0;
    for (const QString& file : ReplyQueueFiles()) {
        if (!QFile::remove(file)) {
            ++kept;
        }
    }
    return kept;
}
