/*
 * Hands out item numbers from one shared atomic counter, so the caller and the helpers claim
 * different items without a lock.
 */
#include "bounded_work.h"

#include <system_error>
#include <utility>

BoundedWork::BoundedWork(std::size_t count, std::function<void(std::size_t)> work)
    : count_(count), work_(std::move(work))
{
}

BoundedWork::~BoundedWork()
{
    finish();
}

std::size_t BoundedWork::startHelpers(std::size_t helpers)
{
    helpers_.reserve(helpers_.size() + helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back(&BoundedWork::takeItems, this);
        } catch (const std::system_error&) {
            break;
        }
    }
    return helpers_.size();
}

void BoundedWork::finish()
{
    takeItems();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
    // Emptying the list lets the destructor call finish() again: next_ has reached count_ and no
    // helper is left to join.
    helpers_.clear();
}

void BoundedWork::takeItems()
{
    for (std::size_t item = next_++; item < count_; item = next_++) {
        work_(item);
    }
}
