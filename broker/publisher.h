#pragma once

#include "core/broker_address.h"
#include "core/limits.h"
#include "payloads.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class BrokerLink;

// Publishes one run to an MQTT broker: every row it is given, in order; the run's description
// and status, retained; its alarms. The same for the window and a recording (publish_run()
// attaches it to a run). The network is the link's own thread's: nothing here waits for it.
class Publisher : public QObject
{
    Q_OBJECT
public:
    explicit Publisher(BrokerOptions options, QObject *parent = nullptr);
    // A link still open drops: the broker says "offline" for the board (its last will).
    ~Publisher() override;

    // Connects and describes the run. `log_path` is the run's log (empty without one), of
    // `log_size` bytes before the first row given.
    void start(const PublishedRun &description, const QString &log_path, qint64 log_size);
    // The run's next row; `logged` when it is the log's next line.
    void add_row(const SampleRow &row, bool logged);
    void publish_alarm(const AlarmEvent &event);
    // After the run's last row: what waits is published while `wait_ms` lasts, then the status
    // says "offline"; ended() follows.
    void end(int wait_ms);

    const BrokerOptions &options() const { return options_; }
    const PublishedRun &description() const { return description_; }

signals:
    // The connection's state: "Broker HOST: connected", "reconnecting, N rows waiting", ...
    void said(const QString &line);
    void ended(long long unpublished);

private:
    BrokerOptions options_;
    PublishedRun description_;
    std::unique_ptr<BrokerLink> link_;
};

// The board's topic level: the name the user gave, else its USB serial number, else a short
// stable hash of its calibration values (the identity a resumed run checks), else "board".
QString board_topic_level(const QString &given, const QString &serial,
                          const std::optional<QStringList> &calibration);
