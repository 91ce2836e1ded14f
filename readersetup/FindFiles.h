// The search for a reader's files over the fixed drives: each drive's tree breadth first, and
// every match of a directory reported before a search that wants one match stops.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TFindFile {
public:
    QString StartDirectory;
    QStringList Patterns;
    bool StopAtFirstMatch = false;
    std::function<void(const QString& path)> OnFileFound;

    // Walks the tree under StartDirectory. It stays on the start directory's file system, follows
    // no symbolic link and skips what it cannot read.
    void Search();

private:
    QStringList FQueue;  // directories still to visit, in the order they were found
    bool FStop = false;
};

class TFindApps {
public:
    // Searches the fixed drives in order; with allMatches off, the drives after the first that
    // holds a match are not searched.
    const QStringList& FindFiles(const QString& fileName, bool allMatches);
    // Whether HKEY_CURRENT_USER\path exists.
    static bool KeyExists(const QString& path);

    bool Found() const { return FFound; }
    const QStringList& FoundFiles() const { return FFiles; }

private:
    QStringList FDrives;
    bool FFound = false;
    QStringList FFiles;
    TFindFile FFinder;
};
