#pragma once

#include <cstdio>

namespace usb_d {

// Where the board layer writes its lines (a failed command, a port it may not open): standard
// output by default; a program whose standard output carries results sends them elsewhere.
void set_diagnostics(std::FILE *stream);

// Writes `text` whole to the current stream.
void write_diagnostic(const char *text);

} // namespace usb_d
