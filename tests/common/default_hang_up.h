#pragma once

#include <csignal>

// SIGHUP with its default action while this lives. A test run under nohup ignores it, and passes
// that on to every program it starts: a hang-up sent by the test would then reach nothing.
class DefaultHangUp
{
public:
    DefaultHangUp()
        : previous_(std::signal(SIGHUP, SIG_DFL))
    {}
    ~DefaultHangUp() { std::signal(SIGHUP, previous_); }
    DefaultHangUp(const DefaultHangUp &) = delete;
    DefaultHangUp &operator=(const DefaultHangUp &) = delete;

private:
    void (*previous_)(int);
};
