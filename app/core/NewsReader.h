// Starting the user's newsreader from its stored command line.
#pragma once

#include <QString>

// The command line is split into the program and its arguments as a command line is (blanks
// separate, double quotes group, a tripled quote stands for one) and the program is started
// directly, never through a shell, so nothing in the line is expanded or run besides it. The
// newsreader runs on by itself. False when the line holds no program or the program cannot be
// started.
bool StartNewsReader(const QString& commandLine);

// The message shown when the newsreader could not be started.
inline const QString NewsReaderStartFailure = QStringLiteral(
    "Parlowen was unable to start your news reader. Make sure that your news reader has been "
    "configured through Tools/Options");
