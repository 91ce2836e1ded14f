// What a start that serves newsreaders, with windows or without, checks and mends in the
// program's files before anything uses them.
#pragma once

#include <QString>
#include <QStringList>

struct TStartFindings {
    // Why the program must not start: the store is damaged. Nothing after it was checked.
    QString Damage;
    // What the user is told while the program goes on: an options record of the wrong size, a
    // damaged group list and how it was rebuilt.
    QStringList Notes;
};

// Removes the posts that killed writers left unfinished, checks the store, the options record
// and the group list, and rebuilds a damaged group list from the store's groups.
TStartFindings CheckProgramFiles();

// Reopens the group list and, when its files were damaged, saves it rebuilt: the names it still
// holds keep their marks, and each group of the store it lost comes back, subscribed when the
// store has it downloaded as subscribed. Returns what happened in the user's words; empty when
// the files were whole.
QString MendGroupList();
