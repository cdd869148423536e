#pragma once

#include "core/broker_address.h"
#include "core/limits.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Publisher;
class QSettings;
class QWidget;
class Run;

// What "Publish to Broker..." keeps between launches. The password is never among it: it comes
// from the file named here or from the environment.
struct BrokerChoice
{
    bool on = false;
    QString url;
    QString board;
    QString ca_file;
    QString password_file;
    bool discovery = false;

    bool operator==(const BrokerChoice &) const = default;
};

// The window's runs published to an MQTT broker: File › "Publish to Broker...", the choice kept
// in the settings, and a publisher for each run started while publishing is on. A run's
// publisher outlives its run until the rows still waiting are out.
class BrokerPublishing : public QObject
{
    Q_OBJECT
public:
    BrokerPublishing(std::shared_ptr<QSettings> settings, QWidget *window,
                     QObject *parent = nullptr);
    ~BrokerPublishing() override;

    BrokerChoice choice() const { return choice_; }
    // As the dialog's OK does: kept, and in force from the next run.
    void set_choice(const BrokerChoice &choice);
    // The choice as a publisher's options, or why it cannot be used.
    std::optional<BrokerOptions> options(QString *error) const;

    // File › "Publish to Broker...": the dialog, opened over the window; OK keeps its choice.
    void edit();
    QDialog *dialog() const { return dialog_; }

    // A run starts: published from its next row while publishing is on. `serial` is the
    // board's USB serial number where the platform reports one.
    void begin(Run &run, const QStringList &names, const QList<int> &channels,
               const QString &serial, qint64 start_utc_ms);
    void publish_alarm(const AlarmEvent &event);

signals:
    // The connection's state for the status line; empty when nothing is published.
    void said(const QString &line);

private:
    void load();
    void save() const;

    std::shared_ptr<QSettings> settings_;
    QWidget *window_;
    BrokerChoice choice_;
    QPointer<Publisher> publisher_; // the run in progress's
    QPointer<QDialog> dialog_;
};
