// The real program listing the serial ports, against simulated boards on pseudo-terminals.
#include "sim/simulated_board.h"
#include "usb_d/utils.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program run with these options, no display of any kind and settings of its own; what it
// printed for each port, by the port's name.
struct Listing
{
    int exitCode = -1;
    QString err;
    QStringList names; // in the order listed
    QHash<QString, QString> blocks;

    explicit Listing(const QStringList &args)
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/velmara-sensor-gui"),
                      QStringList{"--list-ports"} + args);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return;
        exitCode = process.exitCode();
        err = QString::fromLocal8Bit(process.readAllStandardError());
        // A port's block: its name on a line of its own, then its indented lines.
        for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1Char(' ')))
                names << line;
            else if (!names.isEmpty())
                blocks[names.last()] += line + QLatin1Char('\n');
        }
    }
};

const QString given = QStringLiteral(" (given on the command line)");

} // namespace

class TestListPorts : public QObject
{
    Q_OBJECT
private slots:
    void listsWithoutSendingAByte();
    void probeTellsTheBoardFromTheRest();
};

// The --port devices come first, in their order, a link as given; no port hears a byte.
void TestListPorts::listsWithoutSendingAByte()
{
    sim::SimulatedBoard first, second;
    QVERIFY(first.start());
    QVERIFY(second.start());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board0"));
    QVERIFY(first.makeLink(link));

    const Listing listing({"--port", link, "--port", second.devicePath()});
    QCOMPARE(listing.exitCode, 0);
    QCOMPARE(listing.err, QString());
    QCOMPARE(listing.names.mid(0, 2), (QStringList{link + given, second.devicePath() + given}));
    QCOMPARE(listing.blocks.value(link + given),
             QStringLiteral("  stable name    none\n"
                            "  USB            not a USB device\n"
                            "  answer         not asked (--probe asks each port)\n"));
    QCOMPARE(first.receivedCommandTexts(), QStringList());
    QCOMPARE(second.receivedCommandTexts(), QStringList());
}

// With --probe each port is asked as a start asks: the board says so and is let go again, a
// port that another program holds is named as such and hears nothing, a silent one is silent.
void TestListPorts::probeTellsTheBoardFromTheRest()
{
    sim::SimulatedBoard board, held, silent(sim::BoardConfig{.faults = {.silent = true}});
    for (sim::SimulatedBoard *simulated : {&board, &held, &silent})
        QVERIFY(simulated->start());
    usb_d::PortHandler holder(held.devicePath(), 0.25);
    holder.hold();
    holder.open();

    const Listing listing({"--probe", "--port", board.devicePath(), "--port", held.devicePath(),
                           "--port", silent.devicePath()});
    QCOMPARE(listing.exitCode, 0);
    const auto answer = [&](const sim::SimulatedBoard &simulated) {
        return listing.blocks.value(simulated.devicePath() + given)
            .section(QStringLiteral("  answer         "), 1)
            .trimmed();
    };
    QCOMPARE(answer(board), QStringLiteral("board found"));
    QCOMPARE(answer(held), QStringLiteral("in use by another program"));
    QCOMPARE(answer(silent), QStringLiteral("no answer in 0.25 s"));
    QCOMPARE(board.receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
    QCOMPARE(held.receivedCommandTexts(), QStringList());
    QCOMPARE(silent.receivedCommandTexts(), QStringList{"LED ON"});
}

QTEST_GUILESS_MAIN(TestListPorts)
#include "tst_list_ports.moc"
