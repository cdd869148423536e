#pragma once

#include <QString>
#include <QTextStream>

// Publishing to a local mosquitto that the benchmark starts on a free port. A figure whose
// `problem` is set was not measured, and says why.

// What the thread that records a row pays to hand it to a connected publisher: each
// Publisher::add_row timed on its own, the row written to the run's log first (untimed), on the
// jittering signal. Paced rows leave the network thread idle between rows, as a run does; a
// burst hands them over back to back while that thread publishes.
struct AddRowCost
{
    QString problem;
    int paced_rows = 0;
    double paced_mean_us = 0;
    double paced_p99_us = 0;
    double paced_max_us = 0;
    double paced_cpu_mean_us = 0; // the same calls on the thread's own CPU clock
    double paced_cpu_p99_us = 0;
    int paced_preempted = 0; // calls during which the thread was switched out involuntarily
    int burst_rows = 0;
    double burst_mean_us = 0;
    double burst_p99_us = 0;
    long long received = 0; // of paced_rows + burst_rows, by a subscriber
};
AddRowCost measure_add_row_cost();

// Whole recording processes, each its own simulated board, all publishing at once to one broker
// watched by one subscriber.
struct FleetResult
{
    QString problem;
    int recordings = 0;
    double seconds = 0;        // each recording's --duration
    long long logged_rows = 0; // in all the logs
    long long received = 0;    // logged rows the subscriber received, each counted once
    long long repeats = 0;     // messages that repeated a row already received
    long long strays = 0;      // readings that match no logged row
    double latency_p50_ms = 0; // from a row's ts to its first arrival at the subscriber
    double latency_p99_ms = 0;
    double latency_max_ms = 0;
    double cpu_percent_mean = 0; // a recording's user + system time over its lifetime
    double cpu_percent_max = 0;
    double cpu_us_per_row = 0;        // all the recordings' CPU time over all their rows
    double steady_cpu_us_per_row = 0; // the same from 5 s after the start to 2 s before the end
    double machine_busy_percent = 0;  // of all CPUs, while the recordings ran
    int reconnections = 0;            // "reconnecting" lines the recordings said
    long long missed_periods = 0;     // periods without a row, by the recordings' own count
    int failed = 0;                   // recordings that did not end by themselves, with success
};
FleetResult measure_publish_fleet(int recordings, double seconds);

// One publisher's figures beside the peer's.
struct PublisherFigures
{
    long long rows = 0;     // logged (ours) or published (the peer, by its own count)
    long long received = 0; // of those, by the subscriber, each once
    double cpu_percent_mean = 0;
    double cpu_us_per_row = 0;
    double steady_cpu_us_per_row = 0; // from 5 s after the start to 2 s before the end
    double latency_p50_ms = 0;
    double latency_p99_ms = 0;
    int failed = 0;
};

// `pairs` recordings (--port, not --simulate) beside as many bench/peer_publish.py processes,
// each against a velmara-board-sim of its own, all at once for `seconds`.
struct PeerComparison
{
    QString problem;
    int pairs = 0;
    double seconds = 0;
    PublisherFigures ours;
    PublisherFigures peer;
};
PeerComparison measure_peer_comparison(int pairs, double seconds);

// One recording at 0.1 s; the broker is stopped for `outage_s` and started again.
struct CatchUpResult
{
    QString problem;
    double outage_s = 0;
    long long waiting_at_reconnection = -1; // from "connected, catching up on N rows waiting"
    long long missed_rows = 0;  // recorded before the reconnection, received only after the return
    double reconnection_s = -1; // the publisher's "online" at the subscriber, after the return
    double connected_line_s = -1;    // its "catching up" line, after the return
    double from_return_s = -1;       // the last missed row at the subscriber, after the return
    double from_reconnection_s = -1; // ... after the publisher's "online"
    double subscriber_back_s = -1;   // the subscriber subscribed again, after the return
    long long logged_rows = 0;
    long long received = 0;
    long long repeats = 0;
};
CatchUpResult measure_catch_up(double outage_s);

// Every figure above as rows of the benchmark's table, about four minutes in all.
void print_broker_rows(QTextStream &out);
