/*
 * Turns the runner's signals into ordinary code on one thread: they are blocked everywhere and
 * taken by the watch loop with sigwait, so handling one may lock a mutex, build strings and print.
 * blockRunnerSignals must run before other threads start, as a new thread inherits the mask. The
 * stop deadline comes through the same loop as a SIGALRM, armed by stopping and disarmed by
 * stopped. The flags are shared under mutex_, while received_ is atomic so that other threads can
 * read it without the lock.
 */
#include "signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "console.h"
#include "run_state.h"

namespace {

// One set serves both blocking and sigwait: a signal waited for but not blocked could take its
// default action instead.
sigset_t runnerSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1}) {
        sigaddset(&set, signal);
    }
    return set;
}

void setTimer(std::chrono::milliseconds after)
{
    // it_interval stays zero, so SIGALRM comes once. 2500 ms becomes 2 s and 500000 us; 0 ms
    // disarms the timer.
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000 * 1000);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

std::string listed(const std::vector<unsigned int>& dataIds)
{
    // Further ids are only counted: twelve devices give ten ids and "and 2 more".
    constexpr std::size_t kShown = 10;
    std::ostringstream text;
    text << (dataIds.size() == 1 ? "device " : "devices ");
    for (std::size_t i = 0; i < dataIds.size() && i < kShown; ++i) {
        text << (i == 0 ? "" : ", ") << dataIds[i];
    }
    if (dataIds.size() > kShown) {
        text << " and " << dataIds.size() - kShown << " more";
    }
    return text.str();
}

}  // namespace

const char* signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

StopProgress::StopProgress(std::vector<unsigned int> dataIds)
    : dataIds_(std::move(dataIds)), done_(new std::atomic<bool>[dataIds_.size()])
{
    // Before C++20, new leaves these flags without a value, so each is stored before pending() can
    // read it.
    for (std::size_t i = 0; i < dataIds_.size(); ++i) {
        done_[i] = false;
    }
}

std::vector<unsigned int> StopProgress::pending() const
{
    std::vector<unsigned int> left;
    for (std::size_t i = 0; i < dataIds_.size(); ++i) {
        if (!done_[i]) {
            left.push_back(dataIds_[i]);
        }
    }
    return left;
}

void blockRunnerSignals()
{
    const sigset_t set = runnerSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

SignalWatch::SignalWatch(Console& console, RunState& state)
    : console_(console), state_(state), thread_(&SignalWatch::watch, this)
{
}

SignalWatch::~SignalWatch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    // quit_ is set first, so whichever signal the watch takes next makes it return. The lock is
    // released before the join because the watch needs mutex_ to see quit_.
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
}

void SignalWatch::stopping(std::chrono::milliseconds deadline, const StopProgress& progress)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inStop_ = true;
    progress_ = &progress;
    deadline_ = deadline;
    setTimer(deadline);
}

void SignalWatch::stopped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    setTimer(std::chrono::milliseconds(0));
    // An alarm already pending can still reach the watch; the null pointer makes it return without
    // effect. inStop_ stays true, so a first signal after the stop still ends the process at once.
    progress_ = nullptr;
}

void SignalWatch::watch()
{
    const sigset_t set = runnerSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) {
            return;
        }
        if (signal == SIGALRM) {
            deadlinePassed();
        } else if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            signalled(signal);
        }
    }
}

// Under mutex_.
void SignalWatch::deadlinePassed()
{
    if (progress_ == nullptr) {
        return;
    }
    const std::vector<unsigned int> left = progress_->pending();
    if (left.empty()) {
        return;
    }
    std::ostringstream text;
    text << listed(left) << " did not stop within " << static_cast<double>(deadline_.count()) / 1000
         << " s; ending without waiting";
    console_.sayAtOnce(text.str());
    _exit(1);
}

void SignalWatch::started()
{
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
}

// Under mutex_. Signals within kOneBurst of the first count as that one: a
// tool such as timeout(1) signals the runner and then its process group.
void SignalWatch::signalled(int signal)
{
    const Clock::time_point now = Clock::now();
    if (received_ == 0 && !started_) {
        console_.sayAtOnce(signalName(signal) + std::string(" before the devices started: ending"));
        _exit(128 + signal);
    }
    if (received_ == 0 && !inStop_) {
        received_ = signal;
        firstAt_ = now;
        state_.notify();
        return;
    }
    // After a SIGTERM at 0 s, one at 0.4 s is dropped, even during a stop; one at 1 s ends the
    // process with 128 + 15 = 143.
    if (received_ != 0 && now - firstAt_ < kOneBurst) {
        return;
    }
    std::string text = signalName(signal) + std::string(inStop_ ? " during the stop" : " again") +
                       ": ending at once";
    if (progress_ != nullptr) {
        const std::vector<unsigned int> left = progress_->pending();
        if (!left.empty()) {
            text += ", " + listed(left) + " not stopped";
        }
    }
    console_.sayAtOnce(text);
    _exit(128 + signal);
}
