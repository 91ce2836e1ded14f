// The program's command line: whether to run without windows, and a local port to store first.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <stdexcept>

struct TStartOptions {
    bool Headless = false;  // asked for with --headless
    QString LocalPort;      // --local-port; empty leaves the stored port as it is
    bool Help = false;
    bool Version = false;
};

class EStartOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments that follow the program's name; raises EStartOptions naming the argument
// at fault.
TStartOptions ParseStartOptions(const QStringList& arguments);

QString StartOptionsUsage();

// True when there is nothing to show windows on: none of DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM is set to a value.
bool NoDisplay(const QProcessEnvironment& environment);

// Stores the port as the local server's in the options record, leaving every other field as it
// was. Raises EStartOptions for anything but a number from 0 to 65535 (0: any free port).
void StoreLocalPort(const QString& port);
