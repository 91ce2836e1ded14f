// The help page ships inside the program and is written to the program directory, where the
// desktop's viewer opens it: desktops choose a viewer by the file's kind, so it is HTML.
#pragma once

#include <QString>

// ProgramDirectory() + "Parlowen.html".
QString HelpFilePath();

// Writes the shipped page to HelpFilePath() unless the file already holds it, and returns the
// path. Raises std::runtime_error when it cannot be written.
QString InstallHelpFile();
