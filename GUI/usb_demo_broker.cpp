// The window's runs published to a broker: "Publish to Broker..." made and wired, and the
// connection's state on the status line.
#include "usb_demo.h"

#include "broker_publishing.h"

#include <QLabel>
#include <QMainWindow>

void UsbDemo::create_broker_publishing()
{
    broker_publishing = new BrokerPublishing(settings_, window, this);
    connect(broker_publishing, &BrokerPublishing::said, this, [this](const QString &line) {
        broker_status_label->setText(line);
        broker_status_label->setVisible(!line.isEmpty());
    });
}
