// Where the newsreader catalogue "Settings.Dat" is: the current directory first, then the
// program's data directory (an installed program's share/parlowen, or the program's own
// directory in a build tree).
#pragma once

#include <QString>

// The catalogue's path; the current directory's "Settings.Dat" when there is none anywhere.
QString ReaderCataloguePath();
