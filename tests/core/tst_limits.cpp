// The limit checker alone: sequences of one channel's values against its limits, hysteresis and
// delay, and the events they raise and clear.
#include "core/limits.h"

#include <QTest>

#include <cmath>

// Feeds rows of four channel values to a LimitChecker and compares the alarm events it returns, in
// their order, with the expected ones. band() builds the limits and run() turns events into short
// strings, so a case reads as values in, events out. The checker remembers raised alarms and
// counted rows between calls, so the order of rows matters and a test starts with a checker of its
// own. Unusable limits and the wording of events are tested without a checker. Limits and
// AlarmEvent are declared as metatypes because data tables carry them as columns.
Q_DECLARE_METATYPE(Limits)
Q_DECLARE_METATYPE(AlarmEvent)

namespace {

// Limits for channel 1 alone, which is index 0 in the array. std::nullopt leaves that side without
// a limit. With the defaults, one row beyond a limit raises the alarm and a value back at the
// limit clears it.
Limits band(std::optional<double> low, std::optional<double> high, double hysteresis = 0.0,
            int delay = 1)
{
    Limits limits;
    limits.channels[0] = {true, low, high};
    limits.hysteresis = hysteresis;
    limits.delay = delay;
    return limits;
}

// "ROW:EVENT@LIMIT" for each event, the row counted from 0.
QStringList run(LimitChecker &checker, const QList<double> &values, qsizetype from = 0)
{
    QStringList events;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A skipped value still uses up its row number: in {25, gap, 25} the second 25 is row 2,
        // so its event is expected as "2:high@20".
        if (std::isnan(values[i]))
            continue; // the board away, or a failed read: no row
        const SampleRow row{1000 * (from + i), 0.1 * double(from + i), {values[i], 0, 0, 0}};
        for (const AlarmEvent &event : checker.check(row)) {
            // An event has to carry the elapsed time and value of the row just checked. Otherwise
            // a text that no expected list contains is returned, so the comparison fails and
            // prints the reason.
            if (event.channel != 1 || event.elapsed != row.elapsed || event.value != values[i])
                return {QStringLiteral("event of another row or channel")};
            events << QStringLiteral("%1:%2@%3")
                          .arg(from + i)
                          .arg(alarm_word(event.kind))
                          .arg(event.limit);
        }
    }
    return events;
}

// A NaN in a list of values stands for a row that never reaches the checker.
const double gap = std::nan("");

} // namespace

// Qt Test runs a slot once for each row that its _data slot adds. QTEST compares a result with the
// column named in its last argument, so the column names in the tables must match those in the
// tests.
class TestLimits : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void limitChangedMidAlarm_data();
    void limitChangedMidAlarm();
    void endClosesEveryRaisedAlarm();
    void problems_data();
    void problems();
    void texts_data();
    void texts();
};

void TestLimits::sequences_data()
{
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("inside the band")
        << band(10, 20) << QList<double>{12, 15, 19.9, 10, 20} << QStringList{};
    // 22 is still beyond the limit and adds no second event. 20 clears the alarm, since a value
    // equal to the limit counts as inside, and -50 raises nothing because there is no low limit.
    QTest::newRow("high only") << band(std::nullopt, 20) << QList<double>{19, 21, 22, 20, -50}
                               << QStringList{"1:high@20", "3:clear@20"};
    QTest::newRow("low only") << band(10, std::nullopt) << QList<double>{11, 9, 500, 9.5}
                              << QStringList{"1:low@10", "2:clear@10", "3:low@10"};
    // Noise around the limit: without hysteresis every crossing is an event...
    QTest::newRow("noise at the limit, no hysteresis")
        << band(std::nullopt, 20) << QList<double>{19.9, 20.1, 19.9, 20.1, 19.9}
        << QStringList{"1:high@20", "2:clear@20", "3:high@20", "4:clear@20"};
    // ... with it, the alarm stays raised until the value is well back inside.
    QTest::newRow("noise at the limit, hysteresis 0.5")
        << band(std::nullopt, 20, 0.5) << QList<double>{19.9, 20.1, 19.9, 20.1, 19.6, 19.5}
        << QStringList{"1:high@20", "5:clear@20"};
    // The alarm clears at 10 + 1 = 11, so 10.5 keeps it raised. Hysteresis does not shift the
    // raising: 9.9 alarms at once.
    QTest::newRow("low with hysteresis") << band(10, 20, 1) << QList<double>{9, 10.5, 11, 9.9}
                                         << QStringList{"0:low@10", "2:clear@10", "3:low@10"};
    // One spike does not alarm under a delay of 3; three rows beyond in a row do.
    QTest::newRow("a single spike, delay 3")
        << band(10, 20, 0, 3) << QList<double>{15, 25, 15, 25, 25, 15} << QStringList{};
    // Rows 1, 2 and 3 are beyond 20, and the third of them raises the alarm. The delay holds back
    // raising only: the single row 5 is enough to clear.
    QTest::newRow("three rows beyond, delay 3")
        << band(10, 20, 0, 3) << QList<double>{15, 25, 26, 27, 28, 15}
        << QStringList{"3:high@20", "5:clear@20"};
    // The time away raises and clears nothing, and keeps the state and the count of rows.
    QTest::newRow("a gap keeps the alarm") << band(10, 20) << QList<double>{25, gap, gap, 26, 15}
                                           << QStringList{"0:high@20", "4:clear@20"};
    // Row 0 counts as the first row beyond and row 2 as the second. If the gap reset the count, no
    // event would come.
    QTest::newRow("a gap between rows beyond, delay 2")
        << band(10, 20, 0, 2) << QList<double>{25, gap, 25} << QStringList{"2:high@20"};
    // From above the band to below it in one row: the high clears before the low is raised.
    QTest::newRow("across the band")
        << band(10, 20) << QList<double>{25, 5, 25}
        << QStringList{"0:high@20", "1:clear@20", "1:low@10", "2:clear@10", "2:high@20"};
    // By hysteresis alone the low alarm would last until 10 + 30 = 40. 25 clears it all the same,
    // because the value is already beyond the opposite limit.
    QTest::newRow("across the band, hysteresis wider than it")
        << band(10, 20, 30) << QList<double>{5, 25}
        << QStringList{"0:low@10", "1:clear@10", "1:high@20"};
    // The limits stay set and both values lie beyond them, so only the switch can keep the events
    // away.
    Limits off = band(10, 20);
    off.channels[0].on = false;
    QTest::newRow("switched off") << off << QList<double>{5, 25} << QStringList{};
}

void TestLimits::sequences()
{
    QFETCH(Limits, limits);
    QFETCH(QList<double>, values);
    LimitChecker checker;
    checker.set_limits(limits);
    QTEST(run(checker, values), "events");
}

void TestLimits::limitChangedMidAlarm_data()
{
    QTest::addColumn<Limits>("changed");
    QTest::addColumn<QStringList>("events"); // of the rows after the change
    // The next row is judged against the limit as it stands now.
    QTest::newRow("raised further, still beyond") << band(10, 22) << QStringList{};
    // 25 is inside the new limit, and the clear event names that limit, 30, rather than the 20
    // that raised the alarm.
    QTest::newRow("raised above the value") << band(10, 30) << QStringList{"2:clear@30"};
    // With no new limit to name, the clear event reports the one the alarm was raised against.
    QTest::newRow("high limit removed") << band(10, std::nullopt) << QStringList{"2:clear@20"};
    Limits off = band(10, 20);
    off.channels[0].on = false;
    QTest::newRow("channel switched off") << off << QStringList{"2:clear@20"};
}

void TestLimits::limitChangedMidAlarm()
{
    QFETCH(Limits, changed);
    LimitChecker checker;
    checker.set_limits(band(10, 20));
    QCOMPARE(run(checker, {15, 25}), QStringList{"1:high@20"});
    // New limits must not reset the checker: the alarm raised at row 1 has to survive this call,
    // or the next row would have nothing to clear.
    checker.set_limits(changed);
    // Numbering goes on from row 2. The second 25 shows that a clear is reported once, not again
    // on the following row.
    QTEST(run(checker, {25, 25}, 2), "events");
}

void TestLimits::endClosesEveryRaisedAlarm()
{
    Limits limits = band(10, 20);
    limits.channels[2] = {true, std::nullopt, 100};
    LimitChecker checker;
    checker.set_limits(limits);
    // Channels 1 and 3 alarm, while channel 2 has no limits and its 50 raises nothing.
    QCOMPARE(checker.check({0, 0.0, {25, 50, 150, 0}}).size(), 2);
    QCOMPARE(checker.check({1, 0.1, {26, 50, 160, 0}}).size(), 0);
    QVERIFY(checker.alarm(1));
    QVERIFY(!checker.alarm(2));
    const QList<AlarmEvent> ended = checker.end(2000, 0.15);
    // An End event carries the last value seen, 26 and 160, not the 25 and 150 that raised the
    // alarms. Its time and elapsed come from the call to end().
    QCOMPARE(ended, (QList<AlarmEvent>{{1, AlarmEvent::Kind::End, 26, 20, 2000, 0.15},
                                       {3, AlarmEvent::Kind::End, 160, 100, 2000, 0.15}}));
    // The next run starts with no alarm raised.
    QVERIFY(!checker.alarm(1));
    QCOMPARE(checker.end(3000, 0.2), QList<AlarmEvent>{});
}

void TestLimits::problems_data()
{
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("shared");
    QTest::newRow("sound") << band(10, 20, 0.5, 3) << ""
                           << "";
    // Equal limits are refused too: the low one must be strictly smaller.
    QTest::newRow("low equals high") << band(20, 20) << "the low limit must be below the high limit"
                                     << "";
    QTest::newRow("low above high") << band(30, 20) << "the low limit must be below the high limit"
                                    << "";
    // NaN compares false with everything, so an order check alone could not describe this fault.
    // The expected text is the one about numbers.
    QTest::newRow("not a number") << band(std::nan(""), 20) << "a limit must be a number"
                                  << "";
    QTest::newRow("negative hysteresis") << band(10, 20, -1) << ""
                                         << "the hysteresis must be a number of at least 0";
    QTest::newRow("no delay") << band(10, 20, 0, 0) << ""
                              << "the delay must be at least 1 row";
}

void TestLimits::problems()
{
    QFETCH(Limits, limits);
    // No problem is an empty optional, which becomes the empty string that the table expects.
    QTEST(limits.channel_problem(1).value_or(QString()), "channel");
    QTEST(limits.shared_problem().value_or(QString()), "shared");
}

void TestLimits::texts_data()
{
    QTest::addColumn<AlarmEvent>("event");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("line");
    // 14:05:11 local, as rows carry it.
    const qint64 at = (14 * 3600 + 5 * 60 + 11) * 1000000LL + 250000;
    // The measured value is shown with three decimals, 120.4132 as 120.413, and the quarter second
    // in the time is dropped.
    QTest::newRow("high") << AlarmEvent{2, AlarmEvent::Kind::High, 120.4132, 120.0, at, 5.0}
                          << QString::fromUtf8("PTS 2 above 120.0 Ω since 14:05:11")
                          << QString::fromUtf8("14:05:11 PTS 2 high: 120.413 Ω, limit 120.0 Ω");
    // A limit is never rounded into another number.
    QTest::newRow("low with decimals")
        << AlarmEvent{2, AlarmEvent::Kind::Low, 99.5, 99.875, at, 5.0}
        << QString::fromUtf8("PTS 2 below 99.875 Ω since 14:05:11")
        << QString::fromUtf8("14:05:11 PTS 2 low: 99.500 Ω, limit 99.875 Ω");
    QTest::newRow("clear") << AlarmEvent{2, AlarmEvent::Kind::Clear, 119.0, 120.0, at, 6.0}
                           << QString() // a cleared alarm leaves the status line
                           << QString::fromUtf8("14:05:11 PTS 2 clear: 119.000 Ω, limit 120.0 Ω");
}

void TestLimits::texts()
{
    QFETCH(AlarmEvent, event);
    const QString ohm = QString::fromUtf8("Ω");
    QFETCH(QString, status);
    // An empty status in the table means that the case has no status text, so the function is not
    // called for it.
    if (!status.isEmpty())
        QCOMPARE(alarm_status_text(QStringLiteral("PTS 2"), event, ohm), status);
    QTEST(alarm_event_text(QStringLiteral("PTS 2"), event, ohm), "line");
}

QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
