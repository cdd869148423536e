// Finding the board on fake ports: which port is found, what the report says, and what each
// port received.
#include "board/board_discovery.h"
#include "sim/fake_board.h"
#include "usb_d/usb_demo_api.h"

#include <QTest>

#include <atomic>

// Qt Test calls each _data() function first and then runs the test of the same name once for every
// row it added.
class TestBoardDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void findBoard_data();
    void findBoard();
    void portLocation_data();
    void portLocation();
};

// The ports column gives the order of the search. The received column always lists all three fake
// ports in one fixed order, searched or not; nothing after the colon means the port heard no
// command.
void TestBoardDiscovery::findBoard_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("received"); // "PORT: commands" for each port that exists

    QTest::newRow("silent port, then the board")
        << QStringList{"silent", "board"} << false << "board"
        << QStringList{"silent: no answer in 0.25 s", "board: board found"}
        << QStringList{"silent: LED ON", "board: LED ON", "wrong: "};
    // An answer that differs by one character must count as another device, reported differently
    // from silence, and the search must go on.
    QTest::newRow("wrong acknowledgement, then the board")
        << QStringList{"wrong", "board"} << false << "board"
        << QStringList{"wrong: unexpected reply", "board: board found"}
        << QStringList{"silent: ", "board: LED ON", "wrong: LED ON"};
    QTest::newRow("remembered port answers first: no later port hears a byte")
        << QStringList{"board", "silent", "wrong"} << false << "board"
        << QStringList{"board: board found"} << QStringList{"silent: ", "board: LED ON", "wrong: "};
    // The board exists here but is not among the ports given, so it must stay unfound and hear
    // nothing.
    QTest::newRow("no board among them")
        << QStringList{"silent", "wrong"} << false << ""
        << QStringList{"silent: no answer in 0.25 s", "wrong: unexpected reply"}
        << QStringList{"silent: LED ON", "board: ", "wrong: LED ON"};
    // The flag is already set when the search starts. The first port is still asked and reported,
    // but the second must not be opened to a command.
    QTest::newRow("aborted: the read is cut short and the search ends")
        << QStringList{"silent", "board"} << true << ""
        << QStringList{"silent: no answer in 0.25 s"}
        << QStringList{"silent: LED ON", "board: ", "wrong: "};
}

void TestBoardDiscovery::findBoard()
{
    QFETCH(QStringList, ports);
    QFETCH(bool, aborted);
    sim::FakePorts fake;
    sim::BoardConfig silent;
    silent.faults.silent = true;
    sim::BoardConfig wrong;
    wrong.faults.ack_off_by_one = true;
    fake.add(QStringLiteral("silent"), silent);
    fake.add(QStringLiteral("board"));
    fake.add(QStringLiteral("wrong"), wrong);
    // Constant for the whole search: the row sets it beforehand, and find_board() gets only its
    // address to read.
    const std::atomic<bool> abort{aborted};

    const BoardSearch search = find_board(ports, fake.factory(), &abort);
    QTEST(search.port, "found");
    // Checked for every row, so found() must also be false when the port is empty.
    QCOMPARE(search.found(), !search.port.isEmpty());
    QTEST(search.report, "report");
    // The board found is the one kept, its LED on.
    if (search.found())
        QCOMPARE(search.board->device(), search.port);
    // Rebuilt in the form of the column. Commands are joined by commas, so a port asked twice
    // would show "LED ON,LED ON" and fail the row.
    QStringList received;
    for (const QString &name : fake.names())
        received << name + QStringLiteral(": ") +
                        fake.board(name).receivedCommandTexts().join(QLatin1Char(','));
    QTEST(received, "received");
}

void TestBoardDiscovery::portLocation_data()
{
    // The bare name is "null" because /dev/null exists on any Unix system, with no serial hardware
    // needed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // One report names every port as a path, whether listed bare or given in full.
#ifdef Q_OS_UNIX
    QTest::newRow("listed bare") << "null"
                                 << "/dev/null";
#endif
    QTest::newRow("given as a path") << "/dev/pts/0"
                                     << "/dev/pts/0";
    // A bare name gets the directory in front only if such a device exists; otherwise the report
    // shows what was typed.
    QTest::newRow("no such device: as it is") << "velmara-none"
                                              << "velmara-none";
}

void TestBoardDiscovery::portLocation()
{
    QFETCH(QString, name);
    QTEST(port_location(name), "shown");
}

// Runs with a QCoreApplication and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestBoardDiscovery)
#include "tst_board_discovery.moc"
