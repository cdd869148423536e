// Observable values shared between a control and the controller.
#include "core/observable.h"

#include <QSignalSpy>
#include <QTest>

class TestObservable : public QObject
{
    Q_OBJECT
private slots:
    void observableEmitsOnlyOnChange();
};

void TestObservable::observableEmitsOnlyOnChange()
{
    ObservableFlag flag(1);
    QSignalSpy spy(&flag, &ObservableFlag::changed);
    flag.set(1);
    flag.set(5); // any non-zero value is a tick
    QCOMPARE(spy.count(), 0);
    flag.set(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(flag.get(), 0);
}

QTEST_GUILESS_MAIN(TestObservable)
#include "tst_observable.moc"
