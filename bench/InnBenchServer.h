// INN on loopback, for figures side by side with Parlowen's: the harness's private instance is
// started (or found running) through its scripts, and its groups are filled by posting the same
// articles Parlowen's store holds. Everything needs the harness and root; without them the
// caller is told why and goes on without INN.
//
// Environment: PARLOWEN_BENCH_INN=0 leaves INN out; PARLOWEN_INN_SCRIPTS names the directory of
// start.sh and mkgroups.sh (default: ../shared/inn beside the source tree); PARLOWEN_INN_PORT the
// port (default 11519). The instance is left running, filled, for the next run.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

struct TInnGroup {
    QByteArray Name;
    int Articles = 0;
};

// The port INN serves the groups on, each holding at least its articles; 0, with the reason in
// why, when INN cannot be used.
uint16_t PrepareInn(const std::vector<TInnGroup>& groups, QString& why);
