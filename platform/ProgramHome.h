// Where the program keeps its files: the registry hive, the store, the group list files, the
// queue of posts, the filter word files and the reader catalogue.
#pragma once

#include <QString>

// $PARLOWEN_HOME when set, else $XDG_DATA_HOME/Parlowen (~/.local/share/Parlowen by default).
// Created on demand; always ends with '/'.
QString ProgramHome();

// Stands in for the Windows directory, where the hosts file lives: "windows/" inside the home.
// Created on demand; ends with '/'.
QString WindowsDirectory();
