// Where the reader-setup library looks, made by a test: a working directory (where it looks for
// its catalogue first), a home for the readers' own files, and one fixed drive to search. All
// three are given back as they were when the object goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class TReaderHome {
public:
    TReaderHome() : FPreviousDirectory(QDir::currentPath()), FPreviousHome(qgetenv("HOME")) {
        QDir::setCurrent(Work.path());
        QDir().mkpath(Work.filePath("home"));
        QDir().mkpath(Work.filePath("drive"));
        qputenv("HOME", Work.filePath("home").toUtf8());
        qputenv("PARLOWEN_FIXED_DRIVES", Work.filePath("drive").toUtf8());
    }
    ~TReaderHome() {
        QDir::setCurrent(FPreviousDirectory);
        qputenv("HOME", FPreviousHome);
        qunsetenv("PARLOWEN_FIXED_DRIVES");
    }
    TReaderHome(const TReaderHome&) = delete;
    TReaderHome& operator=(const TReaderHome&) = delete;

    // Writes the file at the path inside the working directory, its directories made; returns
    // its full path. "Settings.Dat" is the catalogue, "home/..." a reader's file, "drive/..." a
    // file to be searched for.
    QString File(const QString& name, const QByteArray& text) const {
        const QString path = Work.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir Work;

private:
    QString FPreviousDirectory;
    QByteArray FPreviousHome;
};
