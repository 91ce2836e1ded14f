// The reader catalogue: a head of entry names, one a line, up to the line "[Settings]", then a
// profile-file section per entry.
#pragma once

#include <QString>
#include <QStringList>

// "Settings.Dat" (letter case aside) in the current directory, else in the program's data
// directory; the current directory's name when there is none anywhere.
QString CataloguePath();

// The entry names of the head, in order. Raises std::runtime_error naming the file when it
// cannot be read.
QStringList CatalogueEntries(const QString& path);

// A value of the catalogue, read as profile files are.
QString CatalogueValue(const QString& path, const QString& entry, const QString& key,
                       const QString& defaultValue);

// A file name of the catalogue that holds a "/" is a path: "~/" is the user's home, and the last
// component may hold wildcards. Returns the files it names, or nothing for a bare name, which is
// searched for.
bool IsPathName(const QString& name);
QStringList FilesAtPath(const QString& name);
