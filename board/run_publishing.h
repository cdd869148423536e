#pragma once

#include "broker/publisher.h"

class Run;

// Hands `run`'s rows to `publisher` from its next row on, and starts it. `description` names the
// board, the channels and the run's start; the unit, the period, the log and the version are
// the run's and the program's.
void publish_run(Run &run, Publisher &publisher, PublishedRun description);
