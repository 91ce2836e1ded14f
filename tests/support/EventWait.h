// Waits that keep the calling thread's events running, bounded so a test fails, never hangs.
#pragma once

#include <chrono>
#include <functional>

// Runs events until done() holds; false when the limit passed first.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the calling thread's events for a while.
void RunEventsFor(std::chrono::milliseconds span);
