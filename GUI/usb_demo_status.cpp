// The status line's account of the data on screen: the run's log and its rows, or the file
// opened.
#include "usb_demo.h"

#include <QFileInfo>
#include <QLabel>

void UsbDemo::set_data_status(DataStatus::Kind kind, const QString &path)
{
    const bool run = kind == DataStatus::Kind::Log || kind == DataStatus::Kind::Unlogged;
    data_status_.kind = kind;
    data_status_.file = QFileInfo(path).fileName();
    data_status_.simulated =
        run && !options_.simulated_port.isEmpty() && answered_port_ == options_.simulated_port;
    show_data_status();
}

void UsbDemo::show_data_status()
{
    // A log counts what reached it; otherwise the rows on screen are the data.
    data_status_.rows = data_status_.kind == DataStatus::Kind::Log
                            ? run_->logged()
                            : static_cast<long long>(output().size());
    const bool run = data_status_.kind == DataStatus::Kind::Log ||
                     data_status_.kind == DataStatus::Kind::Unlogged;
    data_status_.missed = run ? run_->periods().missed() : MissedPeriods{};
    data_status_label->setText(data_status_text(data_status_));
    data_status_label->setToolTip(data_status_tooltip(data_status_));
}
