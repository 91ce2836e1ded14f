// The verbs that show and change the options record from the command line.
#pragma once

#include <QString>
#include <QStringList>

#include "OptionsData.h"

struct TUpstream {
    QString Host;  // an IPv6 address without its brackets
    QString Port;
    bool PortGiven = false;
};

// "HOST", "HOST:PORT", "[IPV6]", "[IPV6]:PORT" or a bare IPv6 address; the port is 119 unless
// given. Raises EStartOptions naming what is wrong.
TUpstream ParseUpstream(const QString& text);

// "Upstream news server: HOST port PORT", or that none is set.
QString UpstreamInWords(const TOptionsData& options);
// Every setting of the record in words, one a line, "Name: value".
QStringList OptionsInWords(const TOptionsData& options);

// --upstream=HOST[:PORT]: stores the upstream and prints what is stored.
int RunUpstreamVerb(const QString& value);
// --options: prints the stored options.
int RunOptionsVerb(const QString& value);
