// The order discovery tries ports in.
#include "board/port_order.h"

#include <QTest>

class TestPortOrder : public QObject
{
    Q_OBJECT
private slots:
    void discoveryOrder_data();
    void discoveryOrder();
};

void TestPortOrder::discoveryOrder_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("platform");
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QStringList>("order");
    const QStringList platform{"ttyS0 - serial", "ttyS1 - serial", "ttyACM0 - demo board",
                               "ttyUSB0 - adapter"};
    const QStringList usb{"ttyACM0", "ttyUSB0"};
    QTest::newRow("nothing remembered") << "" << QStringList{} << platform << usb
                                        << QStringList{"ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"};
    QTest::newRow("remembered first, once") << "ttyUSB0" << QStringList{} << platform << usb
                                            << QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"};
    QTest::newRow("given before the platform's, in their order")
        << "" << QStringList{"/tmp/b - given", "/tmp/a - given"} << platform << usb
        << QStringList{"/tmp/b", "/tmp/a", "ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"};
    QTest::newRow("remembered port no longer listed")
        << "ttyUSB7" << QStringList{"ttyS1"} << platform << QStringList{}
        << QStringList{"ttyUSB7", "ttyS1", "ttyS0", "ttyACM0", "ttyUSB0"};
}

void TestPortOrder::discoveryOrder()
{
    QFETCH(QString, remembered);
    QFETCH(QStringList, given);
    QFETCH(QStringList, platform);
    QFETCH(QStringList, usb);
    QTEST(discovery_order(remembered, given, platform, QSet<QString>(usb.begin(), usb.end())),
          "order");
}

QTEST_GUILESS_MAIN(TestPortOrder)
#include "tst_port_order.moc"
