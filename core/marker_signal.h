#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// SIGUSR2, caught while this lives: `kill -USR2` asks a recording for a marker. `on_mark` runs
// on the thread of `context`, once per signal that arrived (signals that come together may be
// counted once, as the system merges them).
class MarkerSignal
{
public:
    MarkerSignal(QObject *context, std::function<void()> on_mark);
    ~MarkerSignal();
    MarkerSignal(const MarkerSignal &) = delete;
    MarkerSignal &operator=(const MarkerSignal &) = delete;

private:
    QTimer check_;
    void (*previous_)(int) = nullptr; // the handler before, to put back
};
