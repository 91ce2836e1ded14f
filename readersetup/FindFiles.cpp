#include "FindFiles.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "FixedDrives.h"
#include "Registry.h"

namespace {

QString Joined(const QString& directory, const QString& name) {
    return directory.endsWith(u'/') ? directory + name : directory + u'/' + name;
}

bool SameDevice(const QString& path, dev_t device) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_dev == device;
}

}  // namespace

void TFindFile::Search() {
    const QString start = StartDirectory.trimmed();
    if (Patterns.isEmpty() || start.isEmpty()) {
        return;
    }
    struct stat root {};
    if (::stat(QFile::encodeName(start).constData(), &root) != 0) {
        return;
    }
    FStop = false;
    FQueue.clear();
    QString current = start;
    for (;;) {
        const QDir directory(current);
        // Symbolic links are not listed as directories to enter, and other mounts are drives of
        // their own.
        for (const QString& name : directory.entryList(
                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
            const QString path = Joined(current, name);
            if (SameDevice(path, root.st_dev)) {
                FQueue.push_back(path);
            }
        }
        for (const QString& pattern : Patterns) {
            for (const QString& name : directory.entryList(
                     {pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
                if (OnFileFound) {
                    OnFileFound(Joined(current, name));
                }
                FStop = FStop || StopAtFirstMatch;
            }
        }
        if (FStop || FQueue.isEmpty()) {
            FQueue.clear();
            return;
        }
        current = FQueue.takeFirst();
    }
}

const QStringList& TFindApps::FindFiles(const QString& fileName, bool allMatches) {
    FFound = false;
    FFiles.clear();
    FDrives = FixedDriveRoots();
    FFinder.OnFileFound = [this](const QString& path) {
        FFiles << path;
        FFound = true;
    };
    for (const QString& drive : FDrives) {
        FFinder.StartDirectory = drive;
        FFinder.Patterns = {fileName};
        FFinder.StopAtFirstMatch = !allMatches;
        FFinder.Search();
        if (FFound && !allMatches) {
            break;
        }
    }
    return FFiles;
}

bool TFindApps::KeyExists(const QString& path) {
    TRegistry registry(HKEY_CURRENT_USER);
    const bool exists =
        registry.OpenKey(path.startsWith(u'\\') ? path : QStringLiteral("\\") + path, false);
    registry.CloseKey();
    return exists;
}
