#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <random>

namespace sim {

// Ways the simulated board can misbehave, each a flag of velmara-board-sim.
struct BoardFaults
{
    bool silent = false;                   // never answers
    int silent_after_reads = -1;           // answers this many temperature reads, then nothing
    int reply_delay_ms = 0;                // waits this long before each reply
    int truncate_temp_to = -1;             // temperature replies cut to this many bytes
    int truncate_every = 0;                // every n-th temperature reply loses its last 6 bytes
    QByteArray extra_trailing;             // appended to every reply
    bool invalid_utf8_led_on = false;      // answers LED ON with bytes that are not UTF-8
    bool ack_off_by_one = false;           // answers LED ON with one character changed
    int unplug_at_read = -1;               // the n-th temperature read unplugs the board
    QList<int> silent_reads;               // these temperature reads (counted from 1) get no answer
    QList<int> late_reads;                 // these temperature reads are answered LATE_BY_MS late
    static constexpr int LATE_BY_MS = 400; // after a 0.25 s read timeout, before a 0.5 s period
};

struct BoardConfig
{
    std::optional<std::array<int, 4>> counts; // fixed counts instead of the sensor curves
    QStringList calibration{QStringLiteral("0.385"), QStringLiteral("100.0"),
                            QStringLiteral("0.39"),  QStringLiteral("101.5"),
                            QStringLiteral("0.38"),  QStringLiteral("99.2"),
                            QStringLiteral("0.4"),   QStringLiteral("100.7")};
    BoardFaults faults;
    // A real converter never gives the same count twice: each curve count moves by up to this
    // many counts either way on every read.
    int jitter_counts = 2;
    unsigned seed = 2026;
};

// What the firmware does with one received command line.
struct FirmwareAction
{
    QString command;     // the line as received, without its CR
    QByteArray reply;    // bytes to send back (empty: no answer)
    bool unplug = false; // the board disconnects instead of answering
    int delay_ms = 0;    // this reply comes this much later than the board's others
};

// The board's firmware as bytes in, bytes out: no terminal, no clock of its own.
class FirmwareModel
{
public:
    explicit FirmwareModel(BoardConfig config = {});

    // Takes received bytes; returns one action for each command line they complete.
    QList<FirmwareAction> feed(const QByteArray &bytes, double now_s);

    const BoardConfig &config() const { return config_; }
    void setFaults(const BoardFaults &faults) { config_.faults = faults; }
    QStringList calibration() const { return config_.calibration; }
    void setCalibration(const QStringList &values) { config_.calibration = values; }
    int temperatureReads() const { return temperature_reads_; }
    int goodTemperatureReads() const { return good_temperature_reads_; }

    // The counts the sensors give at a time, from the calibration and slow temperature curves.
    std::array<int, 4> countsAt(double t_s);

private:
    FirmwareAction execute(const QByteArray &line, double now_s);
    QByteArray temperatureReply(const QByteArray &echo, double now_s);

    BoardConfig config_;
    QByteArray pending_;
    bool awaiting_upload_ = false;
    int temperature_reads_ = 0;
    int good_temperature_reads_ = 0;
    std::mt19937 random_;
    std::optional<double> first_time_;
};

// Counts that give resistance r through the count-to-resistance formula, rounded.
int count_for_resistance(double r);

} // namespace sim
