// Start-up globals and the preparation of a clean machine.
#pragma once

#include <QString>

// The program's directory, ending with '/': the program's home, where it keeps its files.
QString ProgramDirectory();

// True only in the run that performed the first-run preparation; read by the main window.
extern bool FirstRun;

// Runs once per program start, before the application object and the forms. On a clean machine
// it records the program directory as the store directory, writes the hosts line for
// "localhost" and clears the first-run marker. Hosts-file failures reach the caller.
void PrepareFirstRun();
