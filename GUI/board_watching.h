#pragma once

#include "broker/payloads.h"
#include "broker/watched_payloads.h"
#include "core/broker_address.h"

#include <QDialog>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class BoardWatcher;
class QSettings;
class QWidget;

// What "Watch a Board on a Broker..." keeps between launches: where the broker is and how to log
// in. The password is never among it.
struct WatchChoice
{
    QString url; // mqtt://[USER@]HOST[:PORT][/PREFIX]
    QString ca_file;
    QString password_file;
};

// The window's view of a board that another program publishes: File › "Watch a Board on a
// Broker..." (the boards the broker knows, from their retained descriptions and status), the
// watcher of the board chosen, and what the status line says of it. The window shows the run
// each description announces, row by row.
class BoardWatching : public QObject
{
    Q_OBJECT
public:
    BoardWatching(std::shared_ptr<QSettings> settings, QWidget *window, QObject *parent = nullptr);
    ~BoardWatching() override;

    // File › "Watch a Board on a Broker...": the dialog; OK watches the board chosen.
    void choose();
    QDialog *dialog() const { return dialog_; }

    // Follows `target` from now on; false, with why, when its client cannot start.
    bool watch(const WatchTarget &target, QString *error);
    // Lets go of the broker; no row comes after.
    void stop();
    bool watching() const { return watcher_ != nullptr; }
    // The board watched last, as the status line names it.
    const WatchTarget &target() const { return target_; }
    // Messages ignored while watching: too large, malformed, not from this program.
    int ignored() const;

signals:
    // The dialog chose a board.
    void chosen(const WatchTarget &target);
    // A run the board began, or the one it is in when watching starts: its rows follow.
    void runDescribed(const PublishedRun &run);
    void rowArrived(const SampleRow &row);
    // "Watching BOARD on HOST: online", its alarms and what was ignored; the tooltip's detail.
    void statusChanged(const QString &text, const QString &tooltip);

private:
    void take_row(const WatchedReading &reading);
    void take_alarm(const WatchedAlarm &alarm);
    void count(IgnoredPayload why);
    void say();
    std::optional<BrokerOptions> options(const WatchChoice &choice, QString *error) const;
    void load();
    void save() const;

    std::shared_ptr<QSettings> settings_;
    QWidget *window_;
    WatchChoice choice_;
    QPointer<QDialog> dialog_;
    std::unique_ptr<BoardWatcher> watcher_;
    std::unique_ptr<BoardWatcher> lister_; // the dialog's list of boards
    WatchTarget target_;
    std::optional<PublishedRun> run_;
    std::optional<bool> online_;
    QString connection_; // the client's last word: "connected", "reconnecting (...)"
    std::map<IgnoredPayload, int> ignored_;
    QMap<int, QString> alarms_; // raised, by channel
};
