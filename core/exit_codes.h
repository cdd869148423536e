#pragma once

#include <QString>

#include <array>

// The program's exit codes: the window's, the command line's and a recording's.
enum ExitCode : int {
    RECORD_DONE = 0,            // stopped by a signal or --duration; every reading written
    SIMULATOR_FAILED = 1,       // --simulate: the simulated board could not start
    WRITE_FAILED = 1,           // --help, --version or --list-ports could not be written out
    USAGE_ERROR = 2,            // a wrong option or value, or no display for a window
    RECORD_NO_BOARD = 3,        // no port answered as the board
    RECORD_NO_LOG = 4,          // the log could not be created, or a row not appended
    RECORD_BOARD_LOST = 5,      // the board stopped answering; the rows so far are kept
    RECORD_BAD_CALIBRATION = 6, // --celsius with calibration values the conversion cannot use
};

struct ExitCodeMeaning
{
    int code;
    const char *meaning;
};

// What each exit code means, as --help and the man page list them (one line each).
inline constexpr std::array<ExitCodeMeaning, 7> EXIT_CODE_MEANINGS{{
    {RECORD_DONE, "the window closed; --record ended by Ctrl+C, SIGTERM, SIGHUP or --duration"},
    {SIMULATOR_FAILED, "--simulate's board did not start; or standard output could not be written"},
    {USAGE_ERROR, "a wrong option or value, or no display for the window"},
    {RECORD_NO_BOARD, "--record: no serial port answered as the board"},
    {RECORD_NO_LOG, "--record: the log cannot be created, or a row not appended"},
    {RECORD_BOARD_LOST, "--record: the board stopped answering; the rows so far are kept"},
    {RECORD_BAD_CALIBRATION, "--record --celsius: the board's calibration cannot give \u00b0C"},
}};
