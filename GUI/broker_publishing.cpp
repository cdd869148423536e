// The window's runs published to an MQTT broker, and the dialog that says where.
#include "broker_publishing.h"

#include "board/run.h"
#include "board/run_publishing.h"
#include "broker/publisher.h"
#include "broker_fields.h"
#include "core/constants.h"
#include "core/status_line.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// How long a stopped run's rows still waiting are given to reach the broker.
constexpr int END_WAIT_MS = 5000;

// These keys are apart from the "watch/" ones, so publishing and watching each remember a broker
// of their own.
const QString ON_KEY = QStringLiteral("broker/publish");
const QString URL_KEY = QStringLiteral("broker/url");
const QString BOARD_KEY = QStringLiteral("broker/board");
const QString CA_KEY = QStringLiteral("broker/ca_file");
const QString PASSWORD_FILE_KEY = QStringLiteral("broker/password_file");
const QString DISCOVERY_KEY = QStringLiteral("broker/discovery");

} // namespace

BrokerPublishing::BrokerPublishing(std::shared_ptr<QSettings> settings, QWidget *window,
                                   QObject *parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , window_(window)
{
    load();
}

BrokerPublishing::~BrokerPublishing() = default;

void BrokerPublishing::load()
{
    // Without settings the choice keeps its initial values, and save() does nothing.
    if (!settings_)
        return;
    choice_.on = settings_->value(ON_KEY, false).toBool();
    choice_.url = settings_->value(URL_KEY).toString();
    choice_.board = settings_->value(BOARD_KEY).toString();
    choice_.ca_file = settings_->value(CA_KEY).toString();
    choice_.password_file = settings_->value(PASSWORD_FILE_KEY).toString();
    choice_.discovery = settings_->value(DISCOVERY_KEY, false).toBool();
}

void BrokerPublishing::save() const
{
    if (!settings_)
        return;
    settings_->setValue(ON_KEY, choice_.on);
    settings_->setValue(URL_KEY, choice_.url);
    settings_->setValue(BOARD_KEY, choice_.board);
    settings_->setValue(CA_KEY, choice_.ca_file);
    settings_->setValue(PASSWORD_FILE_KEY, choice_.password_file);
    settings_->setValue(DISCOVERY_KEY, choice_.discovery);
}

// Takes the choice unchecked; one that cannot be used is reported by begin() when a run starts.
void BrokerPublishing::set_choice(const BrokerChoice &choice)
{
    choice_ = choice;
    save();
}

std::optional<BrokerOptions> BrokerPublishing::options(QString *error) const
{
    // Trimmed here as well as in the dialog, because set_choice() stores the texts as it gets
    // them.
    return broker_options({choice_.url.trimmed(), choice_.ca_file, choice_.password_file,
                           choice_.board.trimmed(), choice_.discovery, environment_password()},
                          error);
}

void BrokerPublishing::edit()
{
    // There is one dialog at a time: while it is open, asking again only brings it to the front.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto *dialog = new QDialog(window_);
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Publish to Broker"));
    auto *on = new QCheckBox(QStringLiteral("Publish every run to the broker"), dialog);
    on->setObjectName(QStringLiteral("publish"));
    on->setChecked(choice_.on);
    const BrokerFields fields =
        broker_fields(dialog, choice_.url, choice_.ca_file, choice_.password_file);
    QLineEdit *url = fields.url;
    QLineEdit *board =
        dialog_entry(dialog, QStringLiteral("board"), choice_.board,
                     QStringLiteral("its USB serial number, or a hash of its calibration"));
    QLineEdit *ca = fields.ca_file;
    QLineEdit *password = fields.password_file;
    auto *discovery = new QCheckBox(QStringLiteral("Home Assistant discovery"), dialog);
    discovery->setObjectName(QStringLiteral("discovery"));
    discovery->setChecked(choice_.discovery);
    QLabel *problem = fields.problem;

    auto *form = new QFormLayout;
    form->addRow(on);
    form->addRow(QStringLiteral("Broker URL:"), url);
    form->addRow(QStringLiteral("Board name:"), board);
    form->addRow(QStringLiteral("Certificate authority file:"), ca);
    form->addRow(QStringLiteral("Password file:"), password);
    form->addRow(discovery);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    auto *column = new QVBoxLayout(dialog);
    column->addLayout(form);
    column->addWidget(problem);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
        // options() reads choice_, so what was typed has to be put there before it can be checked;
        // this copy undoes that if the check fails.
        const BrokerChoice before = choice_;
        choice_ =
            BrokerChoice{on->isChecked(),      url->text().trimmed(),      board->text().trimmed(),
                         ca->text().trimmed(), password->text().trimmed(), discovery->isChecked()};
        // A broker that cannot be used is said here, not at the next Start; switched off, the
        // fields are kept as typed.
        QString error;
        if (choice_.on && !options(&error)) {
            // Nothing has been saved at this point, so the earlier choice stays in force both here
            // and in the settings, and the dialog stays open with the typed text.
            choice_ = before;
            problem->setText(error);
            problem->show();
            return;
        }
        save();
        dialog->accept();
    });
    dialog->open();
}

void BrokerPublishing::begin(Run &run, const QStringList &names, const QList<int> &channels,
                             const QString &serial, qint64 start_utc_ms)
{
    if (!choice_.on)
        return;
    QString error;
    const std::optional<BrokerOptions> options = this->options(&error);
    // The run itself is not touched: it goes on without being published, and the reason is said.
    if (!options) {
        emit said(QStringLiteral("Not published: ") + error);
        return;
    }
    // Each run gets a publisher of its own. The one before may still be sending its last rows when
    // the next run begins, and it deletes itself when done; publisher_ moves on to the new one,
    // which gets the alarms from here on.
    auto *publisher = new Publisher(*options, this);
    publisher_ = publisher;
    // Connected before publish_run(), so that nothing the publisher says from then on is missed.
    connect(publisher, &Publisher::said, this, &BrokerPublishing::said);
    PublishedRun description;
    // The name set in the options, the serial number and the calibration all go in, as the topic
    // needs a board name even when the user gave none.
    description.board = board_topic_level(options->board, serial, run.plan().calibration);
    description.names = names;
    description.channels = channels;
    description.start_utc_ms = start_utc_ms;
    publish_run(run, *publisher, description);
    const auto end = [publisher] { publisher->end(END_WAIT_MS); };
    // A run can end properly or be destroyed while still going, and both must close the publisher.
    // A run that ended and is destroyed soon after calls end() a second time if the publisher
    // still exists; once it is gone, its connections are gone too.
    connect(&run, &Run::ended, publisher, end);
    connect(&run, &QObject::destroyed, publisher, end);
    connect(publisher, &Publisher::ended, this, [this, publisher](long long unpublished) {
        const QString host = publisher->options().url.shown_host();
        // The count is of rows that did not reach the broker: 0 says that every row was published,
        // and for others the log is mentioned only if the run's description names a log file.
        if (unpublished == 0)
            emit said(QStringLiteral("Broker %1: every row published").arg(host));
        else
            emit said(QStringLiteral("Broker %1: %2 not published%3")
                          .arg(host, rows_text(unpublished),
                               publisher->description().log_file.isEmpty()
                                   ? QString()
                                   : QStringLiteral("; the log holds them")));
        // Deleted later and not at once, because this runs inside a signal of the publisher
        // itself.
        publisher->deleteLater();
    });
}

void BrokerPublishing::publish_alarm(const AlarmEvent &event)
{
    // With no publisher the alarm is dropped here, so callers need not ask whether publishing is
    // on.
    if (publisher_)
        publisher_->publish_alarm(event);
}
