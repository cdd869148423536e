// A run's rows, description, status and alarms, handed to the broker's link.
#include "publisher.h"

#include "broker_link.h"

#include <QCryptographicHash>
#include <QFileInfo>

Publisher::Publisher(BrokerOptions options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
{}

// Defined here because std::unique_ptr needs BrokerLink's full type to delete the link, and the
// header only declares it.
Publisher::~Publisher() = default;

void Publisher::start(const PublishedRun &description, const QString &log_path, qint64 log_size)
{
    // Kept for publish_alarm(), which takes the channel's name and the unit from it.
    description_ = description;
    link_ =
        std::make_unique<BrokerLink>(BrokerLink::Setup{options_, description, log_path, log_size});
    connect(link_.get(), &BrokerLink::said, this, &Publisher::said);
    connect(link_.get(), &BrokerLink::ended, this, &Publisher::ended);
}

void Publisher::add_row(const SampleRow &row, bool logged)
{
    // Before start() there is no link, and the row is dropped.
    if (link_)
        link_->add_row(row, logged);
}

void Publisher::publish_alarm(const AlarmEvent &event)
{
    // Channels count from 1 and names from 0; value() gives an empty name when the list is
    // shorter.
    if (link_)
        link_->add_message(QStringLiteral("alarm"),
                           alarm_payload(event, description_.names.value(event.channel - 1),
                                         description_.celsius));
}

void Publisher::end(int wait_ms)
{
    // Without a link ended() is emitted inside this call, so connect to it first.
    if (link_)
        link_->end(wait_ms);
    else
        emit ended(0);
}

QString board_topic_level(const QString &given, const QString &serial,
                          const std::optional<QStringList> &calibration)
{
    if (!given.isEmpty())
        return given;
    if (!serial.trimmed().isEmpty())
        return topic_level(serial);
    if (calibration && !calibration->isEmpty()) {
        // The line break keeps "1", "23" apart from "12", "3". Ten hex digits are kept, so the
        // level is 14 characters long.
        const QByteArray hash = QCryptographicHash::hash(
            calibration->join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
        return QStringLiteral("cal-") + QString::fromLatin1(hash.toHex().left(10));
    }
    return QStringLiteral("board");
}
