// Brings a dial-up connection up where nobody can be asked: the entry is dialled with the logon
// NetworkManager keeps for it, and the caller waits until the connection is up or the dial has
// failed for good (after its retries), or the time allowed has passed.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "RasDial.h"

// True once the connection is up; otherwise false with the reason in error, and nothing held.
// cancelled, when given, is asked every moment: true ends the wait and the dial.
bool DialWithoutScreen(TRasDial& dial, const QString& entry, int retries, QString& error,
                       std::chrono::milliseconds limit = std::chrono::minutes(3),
                       const std::function<bool()>& cancelled = {});
