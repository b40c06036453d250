/*
 * Drains the work queued by calls that came back on the lock-holding thread, keeping the first
 * exception for the caller.
 */
#include "core/record_lock.h"

#include <stdexcept>

#include "core/log_line.h"

namespace {

void logFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        log_line("RoundDone failed: ", e.what());
    } catch (...) {
        log_line("RoundDone failed: unknown exception");
    }
}

}  // namespace

void RecordLock::runDeferred(std::exception_ptr& failure)
{
    while (!deferred_.empty()) {
        // Taken off the queue before it runs, because the work may itself append more, which this
        // loop then also runs.
        const std::function<void()> next = std::move(deferred_.front());
        deferred_.pop_front();
        try {
            next();
        } catch (...) {
            if (failure) {
                logFailure(std::current_exception());
            } else {
                failure = std::current_exception();
            }
        }
    }
}
