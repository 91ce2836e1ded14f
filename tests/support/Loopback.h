// What this machine's loopback offers the IPv6 tests, which skip, saying why, without it.
#pragma once

#include <QString>

// ::1 can be listened on: IPv6 is not switched off here.
bool HasIPv6Loopback();
// The system's resolver gives "localhost" an IPv6 address (the hosts file has a ::1 line).
bool LocalhostHasIPv6();

// The message a test skips with when HasIPv6Loopback() is false.
inline constexpr const char* NoIPv6Loopback = "this machine cannot listen on ::1 (IPv6 is off)";
