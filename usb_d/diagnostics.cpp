// The stream the board layer writes its lines to.
#include "diagnostics.h"

#include <atomic>

namespace usb_d {

namespace {

// Written by the board thread, chosen by the main thread before any board exists.
std::atomic<std::FILE *> stream{nullptr};

} // namespace

void set_diagnostics(std::FILE *to)
{
    stream = to;
}

void write_diagnostic(const char *text)
{
    std::FILE *to = stream.load();
    if (!to)
        to = stdout;
    std::fputs(text, to);
    std::fflush(to);
}

} // namespace usb_d
