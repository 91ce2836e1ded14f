// Gives host names the addresses a test needs, in the test's order, for as long as it lives,
// whatever this machine's hosts file says: host lookups of the socket layer started meanwhile
// answer from it (other names still go to the system's resolver).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "SockCtrl.h"

class TFakeHosts {
public:
    explicit TFakeHosts(QMap<QString, QStringList> hosts) {
        TSockCtrl::SetHostsForTesting(std::move(hosts));
    }
    ~TFakeHosts() { TSockCtrl::SetHostsForTesting({}); }
    TFakeHosts(const TFakeHosts&) = delete;
    TFakeHosts& operator=(const TFakeHosts&) = delete;
};
