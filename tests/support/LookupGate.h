// Holds every host or service lookup started while installed until Open, or until it is
// destroyed (or its own deadline passes, so a broken run fails instead of hanging). Lets a test
// make a lookup slower than a time-out without waiting on the clock.
#pragma once

#include <chrono>
#include <future>

#include "SockCtrl.h"

class TLookupGate {
public:
    TLookupGate() : FOpened(FPromise.get_future().share()) {
        std::shared_future<void> opened = FOpened;
        TSockCtrl::SetLookupHookForTesting([opened] { opened.wait_for(std::chrono::seconds(20)); });
    }
    ~TLookupGate() {
        TSockCtrl::SetLookupHookForTesting({});
        Open();
    }
    TLookupGate(const TLookupGate&) = delete;
    TLookupGate& operator=(const TLookupGate&) = delete;

    void Open() {
        if (!FOpen) {
            FOpen = true;
            FPromise.set_value();
        }
    }

private:
    std::promise<void> FPromise;
    std::shared_future<void> FOpened;
    bool FOpen = false;
};
