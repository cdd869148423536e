// Limits and alarms in the window: entered in the tab, watched on the rows of a run, shown on the
// read-outs, the legend and the status line, recorded beside the log, converted with the unit,
// drawn on saved figures and marked on a saved run opened again.
#include "common/app_fixture.h"
#include "core/constants.h"
#include "core/limits.h"
#include "limit_alarms.h"
#include "limits_tab.h"
#include "usb_d/utils.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

#include <cmath>

namespace {

// Counts that the board gives for about 150.7, 152.1, 149.7 and 148.5 Ω.
const QList<qint64> usual{512, 500, 520, 530};
// PTS 2 at about 164.2 Ω.
const QList<qint64> pts2High{512, 400, 520, 530};

void enterLimit(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Channel `k` watched against `low` and `high` (blank for none), as the user sets it in the tab.
void watch(UsbDemo &d, int k, const QString &low, const QString &high)
{
    LimitsTab *tab = d.limit_alarms->tab();
    enterLimit(tab->low_field(k), low);
    enterLimit(tab->high_field(k), high);
    if (!tab->on_box(k)->isChecked())
        click_box(tab->on_box(k));
}

struct AlarmFixture : AppFixture
{
    explicit AlarmFixture(UsbDemo::Options options = {})
        : AppFixture({fixed_counts()}, QSize(1920, 1080), std::move(options))
    {
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
    }
    // A run started on the board, whose rows the test then gives itself.
    bool startRun()
    {
        demo->sav_start_button->click();
        settle();
        if (!demo->collecting || !QTest::qWaitFor([&] { return !demo->output().empty(); }, 20000))
            return false;
        demo->stop_sampling();
        settle();
        return true;
    }
    void take(const QList<qint64> &counts)
    {
        take_counts(*demo, counts, demo->output().back().elapsed + 0.1);
    }
    void stop()
    {
        demo->stop_data();
        settle();
    }
    QString logPath() const
    {
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*_Data.csv")});
        return files.size() == 1 ? dir.filePath(files.first()) : QString();
    }
    QTemporaryDir dir;
};

QColor legendColour(UsbDemo &d, int k)
{
    for (int i = 0; i < d.fig->graphCount(); ++i) {
        QCPGraph *graph = d.fig->graph(i);
        if (graph->name() != d.name_entries()[k - 1]->text())
            continue;
        for (QCPLegend *legend : d.fig->findChildren<QCPLegend *>())
            if (QCPPlottableLegendItem *item = legend->itemWithPlottable(graph))
                return item->textColor();
    }
    return {};
}

// The events file's line for one row of the log: its time and value, as the log has them.
QString eventLine(const QString &logLine, int k, const QString &event, const QString &limit)
{
    const QStringList log = logLine.split(QLatin1Char(','));
    return QStringList{log[0],     log[1], QStringLiteral("PTS %1").arg(k), event,
                       log[1 + k], limit,  QStringLiteral("ohms")}
        .join(QLatin1Char(','));
}

// Pixels of a saved figure that are plainly green, antialiased edges included.
int greenPixels(const QString &path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.green() - std::max(c.red(), c.blue()) > 60 ? 1 : 0;
        }
    return n;
}

} // namespace

class TestAlarms : public QObject
{
    Q_OBJECT
private slots:
    void entriesRefusedWithTheirReason_data();
    void entriesRefusedWithTheirReason();
    void alarmShownAndRecordedInTheSameTick();
    void alarmEndsWhenTheWindowCloses();
    void unitSwitchConvertsTheLimits();
    void limitLinesOnSavedFigures_data();
    void limitLinesOnSavedFigures();
    void openedRunShowsItsEvents();
    void limitsRememberedBetweenLaunches();
};

void TestAlarms::entriesRefusedWithTheirReason_data()
{
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<double>("inForce");
    QTest::newRow("low above high") << "250"
                                    << "the low limit must be below the high limit" << 100.0;
    QTest::newRow("low equals high") << "200"
                                     << "the low limit must be below the high limit" << 100.0;
    QTest::newRow("not a number") << "abc"
                                  << "a limit must be a number" << 100.0;
    QTest::newRow("sound") << "150"
                           << "" << 150.0;
}

void TestAlarms::entriesRefusedWithTheirReason()
{
    QFETCH(QString, low);
    QFETCH(QString, problem);
    QFETCH(double, inForce);
    AlarmFixture app;
    LimitsTab *tab = app.demo->limit_alarms->tab();
    watch(*app.demo, 2, QStringLiteral("100"), QStringLiteral("200"));
    QCOMPARE(tab->limits().channels[1], (ChannelLimits{true, 100.0, 200.0}));
    enterLimit(tab->low_field(2), low);
    QCOMPARE(tab->problem(2), problem);
    // A refused entry leaves the limits in force as they were.
    QCOMPARE(tab->limits().channels[1], (ChannelLimits{true, inForce, 200.0}));
}

void TestAlarms::alarmShownAndRecordedInTheSameTick()
{
    QStringList notifications;
    UsbDemo::Options options;
    options.notify = [&](const QString &summary, const QString &) { notifications << summary; };
    AlarmFixture app(options);
    UsbDemo &d = *app.demo;
    watch(d, 2, QString(), QStringLiteral("155"));
    enterLimit(d.limit_alarms->tab()->hysteresis_field(), QStringLiteral("2"));
    click_box(d.limit_alarms->tab()->notify_box());
    QVERIFY(app.startRun());
    const QString log = app.logPath();
    QVERIFY(!log.isEmpty());
    const QString events = events_path(log);
    const QLineEdit *readout = d.readout_entries()[1];

    app.take(usual);
    QVERIFY(!QFile::exists(events));
    QVERIFY(d.alarm_status_label->isHidden());

    // The row beyond the limit: the read-out, the legend, the status line and the events file
    // say it before the next row is taken.
    app.take(pts2High);
    QStringList lines = file_lines(log);
    QCOMPARE(file_lines(events),
             QStringList({QStringLiteral("time,rel_time,channel,event,value,limit,unit"),
                          eventLine(lines.last(), 2, QStringLiteral("high"), "155.0")}));
    const QString since =
        QString::fromStdString(format_timestamp(d.output().back().local_time_us)).mid(11, 8);
    QCOMPARE(d.alarm_status_label->text(),
             QStringLiteral("PTS 2 above 155.0 %1 since %2").arg(OHM, since));
    QVERIFY(!d.alarm_status_label->isHidden());
    QVERIFY(readout->styleSheet().contains(ALARM_RED, Qt::CaseInsensitive));
    QVERIFY(readout->accessibleDescription().contains(QStringLiteral("PTS 2 above 155.0")));
    QCOMPARE(legendColour(d, 2), QColor(ALARM_RED));
    QVERIFY(legendColour(d, 1) != QColor(ALARM_RED));
    QCOMPARE(notifications.size(), 1);
    QVERIFY(notifications.first().startsWith(QStringLiteral("PTS 2 above 155.0")));

    // Inside the limit but not by the hysteresis: still raised. Then back by more: cleared.
    app.take({512, 480, 520, 530}); // about 154.5 Ω
    QCOMPARE(file_lines(events).size(), 2);
    app.take(usual);
    lines = file_lines(log);
    QCOMPARE(file_lines(events).last(),
             eventLine(lines.last(), 2, QStringLiteral("clear"), "155.0"));
    QVERIFY(d.alarm_status_label->isHidden());
    QCOMPARE(readout->styleSheet(), QString());
    QVERIFY(legendColour(d, 2) != QColor(ALARM_RED));

    // Raised again, and the run stops: the alarm is closed with an end row.
    app.take(pts2High);
    app.stop();
    const QStringList closed = file_lines(events);
    QCOMPARE(closed.size(), 5);
    QVERIFY(closed.last().contains(QStringLiteral(",PTS 2,end,")));
    QVERIFY(d.alarm_status_label->isHidden());
    QCOMPARE(notifications.size(), 2);
    // The log's own bytes are those of a log without limits: a header and one line per row.
    QCOMPARE(file_lines(log).size(), qsizetype(d.output().size() + 1));
}

void TestAlarms::alarmEndsWhenTheWindowCloses()
{
    AlarmFixture app;
    UsbDemo &d = *app.demo;
    watch(d, 2, QString(), QStringLiteral("155"));
    QVERIFY(app.startRun());
    app.take(pts2High);
    const QString events = events_path(app.logPath());
    QCOMPARE(file_lines(events).size(), 2);
    // Closing the window mid-run ends the run: the alarm still raised gets its end.
    d.exit_sequence();
    QCOMPARE(file_lines(events).size(), 3);
    QVERIFY(file_lines(events).last().contains(QStringLiteral(",PTS 2,end,")));
}

void TestAlarms::unitSwitchConvertsTheLimits()
{
    AlarmFixture app;
    UsbDemo &d = *app.demo;
    watch(d, 1, QStringLiteral("140"), QStringLiteral("160"));
    QVERIFY(app.startRun());
    app.take(usual);
    app.stop();
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(d.calibration_vals);

    d.celsius_cb->click();
    QVERIFY(QTest::qWaitFor([&] { return d.unit == DEGREE; }, 20000));
    const ChannelLimits band = d.limit_alarms->tab()->limits().channels[0];
    QVERIFY(band.on);
    QCOMPARE(*band.low, usb_d::resistance_to_temperature(140.0, pairs, 1));
    QCOMPARE(*band.high, usb_d::resistance_to_temperature(160.0, pairs, 1));
    QCOMPARE(d.limit_alarms->tab()->low_field(1)->text(), limit_text(*band.low));

    // Rows in degrees opened in a window that has seen no calibration: the limits cannot follow
    // and are switched off, and the tab says why.
    AlarmFixture fresh;
    watch(*fresh.demo, 1, QStringLiteral("140"), QStringLiteral("160"));
    const QString opened = fresh.dir.filePath(QStringLiteral("celsius.csv"));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(csv_row(log_header(DEFAULT_NAMES, QStringLiteral("celsius"))).toUtf8() +
               "2026-12-17T10:00:00.000000,0.0,20,21,22,23\r\n");
    file.close();
    QVERIFY(open_and_wait(*fresh.demo, opened));
    QCOMPARE(fresh.demo->unit, DEGREE);
    const ChannelLimits off = fresh.demo->limit_alarms->tab()->limits().channels[0];
    QVERIFY(!off.on);
    QVERIFY(fresh.demo->limit_alarms->tab()->note().contains(QStringLiteral("PTS 1")));
}

void TestAlarms::limitLinesOnSavedFigures_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::newRow("single") << false;
    QTest::newRow("split") << true;
}

void TestAlarms::limitLinesOnSavedFigures()
{
    QFETCH(bool, splitLayout);
    AlarmFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    // A colour of PTS 3 that nothing else in the figure has.
    const QColor mark(0, 200, 0);
    app.dialogs->colors.enqueue(mark);
    d.set_curve_color(QStringLiteral("PTS 3"), 3);
    d.split.set(splitLayout);
    d.auto_y_range.set(0);
    d.max_y_range.set(1);
    replace_text(d.min_y_entry, QStringLiteral("100"));
    replace_text(d.max_y_entry, QStringLiteral("200"));
    QVERIFY(d.update_y());
    QVERIFY(app.startRun());
    for (int i = 0; i < 20; ++i)
        app.take(usual);
    const QString without = app.dir.filePath(QStringLiteral("without.png"));
    app.dialogs->saveFiles.enqueue(without);
    d.save_figure();
    watch(d, 3, QStringLiteral("120"), QStringLiteral("180"));
    const QString with = app.dir.filePath(QStringLiteral("with.png"));
    app.dialogs->saveFiles.enqueue(with);
    d.save_figure();
    app.stop();
    // Two dashed lines across the axes, in the channel's colour.
    const int added = greenPixels(with) - greenPixels(without);
    QVERIFY2(added > 600, qPrintable(QString::number(added)));
}

void TestAlarms::openedRunShowsItsEvents()
{
    AlarmFixture app;
    UsbDemo &d = *app.demo;
    watch(d, 2, QString(), QStringLiteral("155"));
    QVERIFY(app.startRun());
    app.take(usual);
    app.take(pts2High);
    app.take(usual);
    app.take(pts2High);
    app.stop();
    const QString log = app.logPath();
    QCOMPARE(file_lines(events_path(log)).size(), 5); // high, clear, high, end

    d.clear();
    QVERIFY(open_and_wait(d, log));
    QCOMPARE(d.limit_alarms->event_marks(), 4);
    d.split.set(1);
    d.split_curves();
    QCOMPARE(d.limit_alarms->event_marks(), 4);
    // A run started forgets the saved run's events.
    QVERIFY(app.startRun());
    app.take(usual);
    QCOMPARE(d.limit_alarms->event_marks(), 0);
    app.stop();
}

void TestAlarms::limitsRememberedBetweenLaunches()
{
    auto settings = std::make_shared<QSettings>(
        QDir(QDir::tempPath())
            .filePath(
                QStringLiteral("velmara-alarms-%1.ini").arg(QCoreApplication::applicationPid())),
        QSettings::IniFormat);
    settings->clear();
    UsbDemo::Options options;
    options.settings = settings;
    {
        AlarmFixture app(options);
        watch(*app.demo, 4, QStringLiteral("-5.5"), QString());
        enterLimit(app.demo->limit_alarms->tab()->delay_field(), QStringLiteral("3"));
        click_box(app.demo->limit_alarms->tab()->notify_box());
    }
    AlarmFixture again(options);
    LimitsTab *tab = again.demo->limit_alarms->tab();
    QCOMPARE(tab->low_field(4)->text(), QStringLiteral("-5.5"));
    QCOMPARE(tab->high_field(4)->text(), QString());
    QVERIFY(tab->on_box(4)->isChecked());
    QCOMPARE(tab->delay_field()->text(), QStringLiteral("3"));
    QVERIFY(tab->notify());
    QFile::remove(settings->fileName());
}

QTEST_MAIN(TestAlarms)
#include "tst_alarms.moc"
