// What one newsreader's session may take from the local server. The defaults serve; tests
// shorten them so the limits can be reached quickly.
#pragma once

#include <QtGlobal>
#include <chrono>

struct TSessionLimits {
    static constexpr qsizetype DefaultMaxPost = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultIdleTimeout = std::chrono::minutes(10);

    // The largest post kept, line ends and the final "." included; a bigger one is read to its
    // end and refused.
    qsizetype MaxPost = DefaultMaxPost;
    // A session that completes no command for this long is closed (a post whose data keeps
    // arriving counts as busy), so idle connections cannot hold every place.
    std::chrono::milliseconds IdleTimeout = DefaultIdleTimeout;
};
