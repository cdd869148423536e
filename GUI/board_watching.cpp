// A board published by another program, watched through the broker, and the dialog that finds it.
#include "board_watching.h"

#include "broker/board_watcher.h"
#include "broker_fields.h"
#include "core/constants.h"
#include "core/limits.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Follows one board through a BoardWatcher and turns what it reports into signals for the window;
// a dialog finds the board with a second watcher of its own. watch() connects the client, whose
// messages update the run, the online state, the connection word, the alarms and the ignored
// counts, and say() puts these together into one status line. Rows go on only after a description
// has been taken, and only in its unit. The dialog does not start the watching itself: it stores
// the choice, closes and emits chosen, and the listener is expected to call watch().
const QString URL_KEY = QStringLiteral("watch/url");
const QString CA_KEY = QStringLiteral("watch/ca_file");
const QString PASSWORD_FILE_KEY = QStringLiteral("watch/password_file");

QString unit_sign(bool celsius)
{
    return celsius ? DEGREE : OHM;
}

// One board of the dialog's list: its name, whether it is online, and its run.
QString listed_text(const QString &board, const PublishedRun *run, const bool *online)
{
    QString text = board;
    if (online)
        text += *online ? QStringLiteral(" (online)") : QStringLiteral(" (offline)");
    if (run) {
        QStringList names;
        // Channels count from 1 and the names from 0, so channel 3 takes the name at index 2;
        // value() gives an empty text for an index out of range.
        for (const int channel : run->channels)
            names << run->names.value(channel - 1);
        text += QStringLiteral(": %1; %2 every %3 s")
                    .arg(names.join(QStringLiteral(", ")), unit_sign(run->celsius))
                    .arg(run->period);
    }
    return text;
}

} // namespace

BoardWatching::BoardWatching(std::shared_ptr<QSettings> settings, QWidget *window, QObject *parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , window_(window)
{
    load();
}

// Defined here because the header only declares BoardWatcher, and a unique_ptr needs the complete
// type to delete it.
BoardWatching::~BoardWatching() = default;

void BoardWatching::load()
{
    // Without settings the choice starts empty and save() does nothing, so what the dialog accepts
    // lasts as long as this object.
    if (!settings_)
        return;
    choice_.url = settings_->value(URL_KEY).toString();
    choice_.ca_file = settings_->value(CA_KEY).toString();
    choice_.password_file = settings_->value(PASSWORD_FILE_KEY).toString();
}

void BoardWatching::save() const
{
    if (!settings_)
        return;
    settings_->setValue(URL_KEY, choice_.url);
    settings_->setValue(CA_KEY, choice_.ca_file);
    settings_->setValue(PASSWORD_FILE_KEY, choice_.password_file);
}

std::optional<BrokerOptions> BoardWatching::options(const WatchChoice &choice, QString *error) const
{
    // The password comes from the environment or the password file and is not part of the choice.
    // The empty text and the false stand where publishing passes its board name and its discovery
    // choice.
    return broker_options({choice.url, choice.ca_file, choice.password_file, QString(), false,
                           environment_password(), QStringLiteral("watch")},
                          error);
}

bool BoardWatching::watch(const WatchTarget &target, QString *error)
{
    // Must come before target_ changes: the closing status of the earlier board is made from the
    // old target.
    stop();
    auto watcher =
        std::make_unique<BoardWatcher>(BoardWatcher::Setup{target.options, target.board});
    // The client stays at the same address when its ownership moves to watcher_ below. If it
    // cannot start, the local owner destroys it on return, and its connections go with it.
    BoardWatcher *client = watcher.get();
    // Queued from the network thread to the watcher itself: one let go takes what it sent but
    // was not yet delivered with it.
    connect(client, &BoardWatcher::said, client, [this](const QString &line) {
        connection_ = line;
        say();
    });
    connect(client, &BoardWatcher::described, client,
            [this](const QString &, const PublishedRun &run) {
                // The same description again (a publisher that reconnected) is the same run.
                if (run_ == run)
                    return;
                run_ = run;
                // Alarms are kept by channel number, so those of the run before would otherwise
                // show up against the new run's channels.
                alarms_.clear();
                emit runDescribed(run);
                say();
            });
    connect(client, &BoardWatcher::statusChanged, client, [this](const QString &, bool online) {
        online_ = online;
        say();
    });
    connect(client, &BoardWatcher::rowArrived, client,
            [this](const WatchedReading &reading) { take_row(reading); });
    connect(client, &BoardWatcher::alarmArrived, client,
            [this](const WatchedAlarm &alarm) { take_alarm(alarm); });
    connect(client, &BoardWatcher::ignored, client, [this](IgnoredPayload why) { count(why); });
    target_ = target;
    // Everything known of the board before is dropped, so that its run, its online state or its
    // alarms cannot be shown under the new name.
    run_.reset();
    online_.reset();
    connection_.clear();
    ignored_.clear();
    alarms_.clear();
    if (!client->start(error))
        return false;
    // Set before say(), which stays silent while there is no watcher.
    watcher_ = std::move(watcher);
    say();
    return true;
}

void BoardWatching::stop()
{
    if (!watcher_)
        return;
    // Destroying the client ends its connections, so no row follows. It happens before the signal,
    // so a listener that asks watching() already gets false.
    watcher_.reset();
    emit statusChanged(
        QStringLiteral("Watched %1 on %2").arg(target_.board, target_.options.url.shown_host()),
        QString());
}

int BoardWatching::ignored() const
{
    int total = 0;
    for (const auto &[why, count] : ignored_)
        total += count;
    return total;
}

void BoardWatching::take_row(const WatchedReading &reading)
{
    // Rows before the run's description have no channels to go to.
    if (!run_)
        return;
    // A row in the other unit, ohms for a run described in °C for instance, is dropped and
    // counted, as its numbers would be read wrongly among the run's rows.
    if (reading.celsius != run_->celsius) {
        count(IgnoredPayload::Foreign);
        return;
    }
    emit rowArrived(reading.row);
}

void BoardWatching::take_alarm(const WatchedAlarm &alarm)
{
    const AlarmEvent &event = alarm.event;
    // High and Low raise the channel's alarm or replace the text it had; every other kind clears
    // it, which does nothing if none was raised.
    if (event.kind == AlarmEvent::Kind::High || event.kind == AlarmEvent::Kind::Low)
        alarms_[event.channel] = alarm_status_text(alarm.name, event, unit_sign(alarm.celsius));
    else
        alarms_.remove(event.channel);
    say();
}

void BoardWatching::count(IgnoredPayload why)
{
    ++ignored_[why];
    say();
}

void BoardWatching::say()
{
    if (!watcher_)
        return;
    // Trouble with the connection outranks the board's state, because online_ keeps its last value
    // meanwhile: with "reconnecting (...)" and online_ true, the line shows the former. Once
    // connected, the board's state counts, and until one has come the line says that it is waiting
    // for the board.
    QString state;
    if (!connection_.isEmpty() && connection_ != QLatin1String("connected"))
        state = connection_;
    else if (online_)
        state = *online_ ? QStringLiteral("online") : QStringLiteral("offline");
    else
        state = connection_.isEmpty() ? QStringLiteral("connecting")
                                      : QStringLiteral("waiting for the board");
    // One arg() call fills all three places in a single pass, so a "%1" inside a board's name is
    // not taken for a place to fill.
    QString text = QStringLiteral("Watching %1 on %2: %3")
                       .arg(target_.board, target_.options.url.shown_host(), state);
    for (const QString &alarm : std::as_const(alarms_))
        text += QStringLiteral("; ") + alarm;
    QStringList detail;
    if (const int total = ignored()) {
        text += total == 1 ? QStringLiteral("; 1 message ignored")
                           : QStringLiteral("; %1 messages ignored").arg(total);
        // The line shows the sum and the tooltip its parts: counts of 2 and 1 give "3 messages
        // ignored" and two entries with their reasons.
        for (const auto &[why, count] : ignored_)
            detail << QStringLiteral("%1 %2").arg(count).arg(ignored_payload_word(why));
    }
    emit statusChanged(text, detail.isEmpty() ? QString()
                                              : QStringLiteral("Messages ignored: ") +
                                                    detail.join(QStringLiteral(", ")));
}

void BoardWatching::choose()
{
    // There is one dialog at a time. It deletes itself on closing, which clears the QPointer, so
    // the next call builds a new one.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto *dialog = new QDialog(window_);
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Watch a Board on a Broker"));
    const BrokerFields fields =
        broker_fields(dialog, choice_.url, choice_.ca_file, choice_.password_file);
    QLineEdit *url = fields.url;
    QLineEdit *ca = fields.ca_file;
    QLineEdit *password = fields.password_file;
    auto *list_button = new QPushButton(QStringLiteral("List Boards"), dialog);
    list_button->setObjectName(QStringLiteral("list"));
    auto *boards = new QListWidget(dialog);
    boards->setObjectName(QStringLiteral("boards"));
    boards->setMinimumHeight(160);
    QLabel *problem = fields.problem;

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Broker URL:"), url);
    form->addRow(QStringLiteral("Certificate authority file:"), ca);
    form->addRow(QStringLiteral("Password file:"), password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    auto *column = new QVBoxLayout(dialog);
    column->addLayout(form);
    column->addWidget(list_button);
    column->addWidget(boards);
    column->addWidget(problem);
    column->addWidget(buttons);

    const auto typed = [=] {
        return WatchChoice{url->text().trimmed(), ca->text().trimmed(), password->text().trimmed()};
    };
    const auto show_problem = [problem](const QString &text) {
        problem->setText(text);
        problem->setVisible(!text.isEmpty());
    };
    // The boards the broker knows, as their retained messages arrive.
    const auto list = [=, this] {
        // The earlier lister goes first: the handlers that fill the list end with it, so it cannot
        // add boards to the list just cleared.
        lister_.reset();
        boards->clear();
        show_problem({});
        QString error;
        const std::optional<BrokerOptions> options = this->options(typed(), &error);
        if (!options) {
            show_problem(error);
            return;
        }
        auto lister = std::make_unique<BoardWatcher>(BoardWatcher::Setup{*options, QString()});
        // Shared, because the handlers below outlive this call and copy what they capture: all
        // must see the same two maps. The maps go when the lister's connections do.
        auto runs = std::make_shared<QMap<QString, PublishedRun>>();
        auto states = std::make_shared<QMap<QString, bool>>();
        const auto show = [=](const QString &board) {
            QListWidgetItem *item = nullptr;
            // A board is found by the name stored with its row, not by the text shown, which
            // changes with run and status. A second message thus updates the row instead of adding
            // another.
            for (int row = 0; row < boards->count() && !item; ++row)
                if (boards->item(row)->data(Qt::UserRole).toString() == board)
                    item = boards->item(row);
            if (!item) {
                item = new QListWidgetItem(boards);
                item->setData(Qt::UserRole, board);
            }
            const auto run = runs->constFind(board);
            const auto online = states->constFind(board);
            // Description and status arrive separately and in either order; the part still missing
            // is passed as null and left out of the text.
            item->setText(listed_text(board, run == runs->cend() ? nullptr : &*run,
                                      online == states->cend() ? nullptr : &*online));
        };
        connect(lister.get(), &BoardWatcher::described, lister.get(),
                [=](const QString &board, const PublishedRun &run) {
                    runs->insert(board, run);
                    show(board);
                });
        connect(lister.get(), &BoardWatcher::statusChanged, lister.get(),
                [=](const QString &board, bool online) {
                    states->insert(board, online);
                    show(board);
                });
        // Anything the client says other than "connected" is shown as a problem; "connected" hides
        // the line again.
        connect(lister.get(), &BoardWatcher::said, lister.get(), [=](const QString &line) {
            show_problem(line == QLatin1String("connected") ? QString()
                                                            : QStringLiteral("Broker: ") + line);
        });
        if (!lister->start(&error)) {
            show_problem(error);
            return;
        }
        // Kept only once started; a lister that failed is destroyed on return, with the reason
        // left in the dialog.
        lister_ = std::move(lister);
    };
    connect(list_button, &QPushButton::clicked, dialog, list);
    connect(boards, &QListWidget::currentItemChanged, dialog, [buttons](QListWidgetItem *current) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(current != nullptr);
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
        QListWidgetItem *current = boards->currentItem();
        QString error;
        const std::optional<BrokerOptions> options = this->options(typed(), &error);
        if (!current || !options) {
            show_problem(error);
            return;
        }
        choice_ = typed();
        save();
        // The board's name is copied out of the list before the dialog closes. accept() emits
        // finished, which drops the lister, so listeners to chosen start when the listing is over.
        const WatchTarget target{*options, current->data(Qt::UserRole).toString()};
        dialog->accept();
        emit chosen(target);
    });
    connect(dialog, &QDialog::finished, this, [this] { lister_.reset(); });
    // open() returns at once, so the rest happens in the handlers above, after this method has
    // ended.
    dialog->open();
    // A broker remembered from an earlier choice is asked right away; without a URL the user types
    // one and presses the button.
    if (!choice_.url.isEmpty())
        list();
}
