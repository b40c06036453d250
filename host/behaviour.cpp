/*
 * Keeps one process-wide Behaviour behind a mutex; it is copied whole in and out, so a reader
 * never sees a half-written one.
 */
#include "behaviour.h"

#include <mutex>

namespace host {
namespace {

std::mutex behaviourMutex;
Behaviour current;

}  // namespace

Behaviour behaviour()
{
    std::lock_guard<std::mutex> lock(behaviourMutex);
    return current;
}

void setBehaviour(const Behaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(behaviourMutex);
    current = behaviour;
}

}  // namespace host
