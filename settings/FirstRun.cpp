#include "FirstRun.h"

#include "Config.h"
#include "HostsFile.h"
#include "ProgramHome.h"

bool FirstRun = false;

QString ProgramDirectory() {
    return ProgramHome();
}

void PrepareFirstRun() {
    FirstRun = false;
    const QString programDirectory = ProgramDirectory();
    if (!TNNTPConfig().ReadInitialRun()) {
        return;
    }
    TDBConfig().WriteDatabaseDirectory(programDirectory);
    FirstRun = true;
    UpdateHostsFile(QStringLiteral("localhost"));
    TNNTPConfig().WriteInitialRun(false);
}
