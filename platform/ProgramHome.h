// Where the program keeps its files: the registry hive, the store, the group list files, the
// queue of posts, the filter word files and the reader catalogue. They hold the user's news,
// posts and settings, so the home and what it creates in it are the user's alone: directories
// 0700 and files 0600, whatever the umask.
#pragma once

#include <QString>

// $PARLOWEN_HOME when set, else $XDG_DATA_HOME/Parlowen (~/.local/share/Parlowen by default).
// Created on demand, 0700 with any directory above it that had to be made; always ends with '/'.
QString ProgramHome();

// Stands in for the Windows directory, where the hosts file lives: "windows/" inside the home.
// Created on demand, 0700; ends with '/'.
QString WindowsDirectory();

// Creates the file empty with mode 0600 unless it exists; an existing file is left as it is.
// What later replaces or extends it keeps that mode: QSaveFile copies the mode of the file it
// replaces, and SQLite gives a database's -wal and -shm the database file's mode. Raises
// std::runtime_error when the file can be neither found nor created.
void CreatePrivateFile(const QString& path);

// Makes the names in the file's directory durable: a file just linked or renamed there is still
// there after a crash. False, with errno set, when it cannot.
bool SyncDirectoryOf(const QString& path);
