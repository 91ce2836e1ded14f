// Uploads set up as a user would have them: options naming the fake upstream server and posts a
// newsreader left in the queue.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DownloadFixture.h"
#include "FirstRun.h"
#include "QueuedPost.h"
#include "ReplyQueue.h"
#include "UploadJob.h"

class UploadFixture : public DownloadFixture {
protected:
    // A post as a newsreader sends it, end line included.
    static QByteArray Article(int n, const QByteArray& extraHeader = {}) {
        return "From: Poster <poster@example.net>\r\nNewsgroups: alt.test\r\nSubject: Post " +
               QByteArray::number(n) + "\r\n" + extraHeader + "\r\nBody of post " +
               QByteArray::number(n) + ".\r\n..a dotted line\r\n.\r\n";
    }

    // Queues the text as the file, written `age` seconds ago, so the oldest goes first.
    static QString Queue(const QString& name, const QByteArray& text, int age = 0) {
        const QString path = ProgramDirectory() + name;
        WritePrivateFile(path, text);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                         QFileDevice::FileModificationTime);
        return path;
    }
    static QStringList QueuedNames() {
        QStringList names;
        for (const QString& path : ReplyQueueFiles()) {
            names << QFileInfo(path).fileName();
        }
        return names;
    }
    static QByteArray Contents(const QString& name) {
        QFile file(ProgramDirectory() + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    TUploadResult Upload(TUploadJob& job) {
        job.Run();
        return job.Result();
    }
    TUploadResult Upload() {
        TUploadJob job;
        return Upload(job);
    }
};
