// The options of a user whose upstream news server is the one at host:port, over a LAN.
#pragma once

#include "Config.h"

inline void PointUpstreamAt(const QString& host, const QString& port) {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    options.ConnectionType = ctLAN;
    options.SocketTimeOut = 10;
    AssignField(options.HostAddress, TOptionsData::MaxAddress, host);
    AssignField(options.HostPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);
}
