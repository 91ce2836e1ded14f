// The program's command line in one table: options that shape the normal start, and verbs that
// each run one job without windows and end. The parser and the usage text both read the table,
// so an entry is named once.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <span>
#include <stdexcept>

struct TCommandLineEntry;

struct TStartOptions {
    bool Headless = false;  // asked for with --headless
    QString LocalPort;      // --local-port; empty leaves the stored port as it is
    // The one job asked for, and the value given with it; nullptr for the normal start.
    const TCommandLineEntry* Verb = nullptr;
    QString VerbValue;
};

// A bad command line; the program ends with status 2.
class EStartOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an option does to the normal start; raises EStartOptions for a value it cannot take.
using TOptionHandler = void (*)(TStartOptions& options, const QString& value);
// A verb's job, given the value (empty when none). Returns 0 when done and 1 when the job
// stopped; raises EStartOptions for a value it cannot take.
using TVerbHandler = int (*)(const QString& value);

struct TCommandLineEntry {
    const char* Name = nullptr;       // "--upstream"
    const char* Alias = nullptr;      // another spelling, such as "-h"
    const char* Value = nullptr;      // the value's placeholder, "HOST[:PORT]"; nullptr: takes none
    bool ValueOptional = false;       // then only "--name=VALUE" gives one
    const char* Help = nullptr;       // one sentence; the usage wraps it
    TOptionHandler Option = nullptr;  // set for an option...
    TVerbHandler Verb = nullptr;      // ...or for a verb
    bool UsesHome = true;             // a verb that reads or writes the program's home
};

std::span<const TCommandLineEntry> CommandLineTable();

// Reads the arguments that follow the program's name: options may be combined, a verb stands
// alone. Raises EStartOptions naming the argument at fault.
TStartOptions ParseStartOptions(const QStringList& arguments,
                                std::span<const TCommandLineEntry> table = CommandLineTable());

// Made from the table: every option and verb with its value and help.
QString CommandLineUsage(std::span<const TCommandLineEntry> table = CommandLineTable());

// Writes "parlowen: " and the message, then the usage, to standard error; returns 2, the exit
// status of a bad command line.
int RefuseCommandLine(const QString& message);

// Runs the verb parsed from the command line, with the application object in place and the
// program's home prepared first when the verb uses it. Returns the exit status: 0 done, 1 the
// job stopped, 2 a value the verb cannot take.
int RunVerb(const TStartOptions& options);

// True when there is nothing to show windows on: none of DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM is set to a value.
bool NoDisplay(const QProcessEnvironment& environment);

// Stores the port as the local server's in the options record, leaving every other field as it
// was. Raises EStartOptions for anything but a number from 0 to 65535 (0: any free port).
void StoreLocalPort(const QString& port);
