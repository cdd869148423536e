// The auto-save log of a run, the data export, and opening either as the last run.
#include "usb_demo.h"

#include "bindings.h"
#include "board/data_file_loader.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "dialogs.h"
#include "limit_alarms.h"
#include "run_markers.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressDialog>

bool UsbDemo::create_run_log(Run &run, double stamp, const QStringList &names)
{
    if (_autofill.get() == QLatin1String("True"))
        replace_text(sav_file_entry, DEFAULT_FILE_NAME);
    const CreatedLog created =
        run.create_log(log_path(sav_directory.get(), stamp, sav_file_entry->text()), names);
    file = created.path;
    if (!created.ok) {
        switch (classify_log_failure(created.code)) {
        case LogFailure::PermissionDenied:
            error_popup(DIRECTORY_NOT_WRITABLE);
            return false;
        case LogFailure::BadFileName:
            error_popup(INVALID_FILE_NAME);
            return false;
        case LogFailure::Other:
            break; // the run starts; the appends report what keeps failing
        }
    }
    return true;
}

void UsbDemo::save_data()
{
    if (output().empty())
        return;
    QStringList names;
    for (QLineEdit *name : name_entries())
        names << name->text();
    const QString path = dialogs_->chooseSaveFile(
        window, QString(), initial_dir,
        {QStringLiteral("CSV UTF-8 (Comma delimited) (*.csv)"), QStringLiteral("All Files (*.*)")},
        QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    const FileResult written = write_export(path, export_header(names, last_data), output());
    if (!written.ok)
        error_popup(SAVE_DATA_ERROR,
                    QStringLiteral("Cannot write %1: %2").arg(path, written.error));
}

bool UsbDemo::open_data(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (collecting) {
        error_popup(open_during_run(name));
        return false;
    }
    if (!loader_) {
        loader_ = new DataFileLoader(this);
        connect(loader_, &DataFileLoader::loaded, this, &UsbDemo::opened);
        connect(loader_, &DataFileLoader::progressed, this, [this](qint64 done, qint64 size) {
            if (open_progress_ && size > 0)
                open_progress_->setValue(int(1000 * double(done) / double(size)));
        });
    }
    if (!loader_->load(path))
        return false;
    // The window stays live while the file is read: the dialog is not modal, since a modal one
    // would run the event loop inside each step of its bar.
    open_progress_ = new QProgressDialog(QStringLiteral("Opening %1 ...").arg(name),
                                         QStringLiteral("Cancel"), 0, 1000, window);
    open_progress_->setWindowTitle(QStringLiteral("Open Data"));
    open_progress_->setWindowModality(Qt::NonModal);
    open_progress_->setAutoReset(false);
    open_progress_->setAutoClose(false);
    open_progress_->setMinimumDuration(300);
    open_progress_->setAttribute(Qt::WA_DeleteOnClose);
    connect(open_progress_, &QProgressDialog::canceled, loader_, &DataFileLoader::cancel);
    return true;
}

bool UsbDemo::opening() const
{
    return loader_ && loader_->busy();
}

void UsbDemo::opened(const std::shared_ptr<LoadedRun> &run)
{
    if (open_progress_)
        open_progress_->close();
    const QString name = QFileInfo(run->path).fileName();
    const DataFileRead &read = run->read;
    if (run->cancelled) {
        emit dataOpened(false);
        return;
    }
    if (!read.ok) {
        error_popup(OPEN_DATA_ERROR,
                    read.line > 0
                        ? QStringLiteral("%1, line %2: %3.")
                              .arg(name, QString::number(read.line), read.error)
                        : QStringLiteral("Cannot read %1: %2.").arg(run->path, read.error));
        emit dataOpened(false);
        return;
    }
    if (collecting) { // a run started from the command line meanwhile keeps the window
        error_popup(open_during_run(name));
        emit dataOpened(false);
        return;
    }
    limit_alarms->show_events(run->path, run->read.contents.names);
    adopt_opened(run->read.contents, run->summary);
    run_markers->open(*run_, run->path);
    set_data_status(DataStatus::Kind::Opened, run->path);
    emit dataOpened(true);
}

void UsbDemo::adopt_opened(DataFileContents &opened, RunSummary &summary)
{
    // The file's rows become the last run, recorded with all four channels.
    run_ = std::make_unique<Run>(
        RunPlan{0.0, opened.last_data == QLatin1String("celsius"), std::nullopt},
        std::move(opened.rows), std::move(summary));
    shown_conversion_.reset();
    ++summary_generation_;
    active_pixels_list = {1, 2, 3, 4};
    // The Y-range fields convert through the calibration seen last: the last run's, or the
    // last unit switch's.
    const std::optional<QStringList> seen =
        calibration_vals ? calibration_vals : board_calibration_;
    calibration_vals.reset();
    const QList<QLineEdit *> entries = name_entries();
    last_data = opened.last_data;
    const bool in_celsius = last_data == QLatin1String("celsius");
    const bool unit_changed = in_celsius != bool(celsius.get());
    if (in_celsius)
        swap_checkbuttons(celsius, {&ohms});
    else
        swap_checkbuttons(ohms, {&celsius});
    show_unit(in_celsius ? DEGREE : OHM);
    for (int k = 1; k <= 4; ++k)
        replace_text(entries[k - 1], opened.names[k - 1]);
    labels.clear();
    for (QLineEdit *entry : entries)
        labels << entry->text();

    // A file of any length is shown whole; the display buffer holds its last rows, as a run of
    // that length leaves it, and has no seed row.
    swap_checkbuttons(whole_x_range, {&cont_x_range, &max_x_range});
    set_state(max_x_entry, ControlState::ReadOnly);
    const std::size_t buffered = std::min<std::size_t>(output().size(), MAX_GRAPH);
    disp_time.clear();
    disp_data = QList<QList<double>>(4);
    for (auto row = output().end() - std::ptrdiff_t(buffered); row != output().end(); ++row) {
        disp_time.append(row->elapsed);
        for (std::size_t c = 0; c < 4; ++c)
            disp_data[qsizetype(c)].append(row->values[c]);
    }
    disp_seeded_ = false;

    // The read-outs show the last row as a run's last tick leaves them.
    const QList<ObservableFlag *> flags = pixel_flags();
    const QList<QLineEdit *> readouts = readout_entries();
    for (int k = 1; k <= 4; ++k) {
        replace_text(readouts[k - 1],
                     flags[k - 1]->get()
                         ? QString::number(output().back().values[std::size_t(k - 1)], 'f', 1)
                         : QStringLiteral("0"));
    }

    menu_entry(SAVE_DATA_ENTRY)->setEnabled(true);
    menu_entry(SAVE_FIGURE_ENTRY)->setEnabled(true);
    if (unit_changed)
        y_fields_follow_unit(seen);
    split_curves();
}

void UsbDemo::load_data()
{
    const QString path = dialogs_->chooseOpenFile(
        window, QStringLiteral("Open Data"), initial_dir,
        {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*.*)")});
    if (!path.isEmpty())
        open_data(path);
}
