#pragma once

#include "sim/firmware_model.h"

// Fault settings of the simulated board, written as an edit of the defaults.
template <typename Edit> sim::BoardFaults faults(Edit edit)
{
    sim::BoardFaults f;
    edit(f);
    return f;
}
