// The newsreaders from the command line, through the reader-setup library: which are installed,
// and pointing one at the local server.
#pragma once

#include <QString>

// --readers: each newsreader of the catalogue found here, with its configuration files. 0, or 1
// when the catalogue cannot be read.
int RunReadersVerb();
// --configure-reader=NAME[:FILE]: points the reader at the local server, in FILE or else the
// first configuration file found for it, and takes its previous server as the upstream (none, or
// this machine, leaves the upstream as it was). 0 done, 1 when it could not be done.
int RunConfigureReaderVerb(const QString& value);
