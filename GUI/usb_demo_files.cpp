// The auto-save log of a run, the data export, and opening either as the last run.
#include "usb_demo.h"

#include "bindings.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "dialogs.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>

bool UsbDemo::create_run_log(double stamp, const QStringList &names, const QString &unit)
{
    if (_autofill.get() == QLatin1String("True"))
        replace_text(sav_file_entry, DEFAULT_FILE_NAME);
    file = log_path(sav_directory.get(), stamp, sav_file_entry->text());
    const FileResult created = create_log(file, log_header(names, unit));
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

void UsbDemo::append_to_log(const SampleRow &row)
{
    const FileResult appended = append_log_row(file, row);
    if (appended.ok)
        ++data_status_.rows;
    if (appended.ok || log_failure_reported_)
        return;
    // The row is kept in memory all the same; say once per run that the log misses rows.
    log_failure_reported_ = true;
    error_popup(AUTO_SAVE_ERROR,
                QStringLiteral("Cannot append to %1 (%2); the log is incomplete, every row is kept "
                               "for Save Data As.")
                    .arg(file, appended.error));
}

void UsbDemo::save_data()
{
    if (output.empty())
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
    const FileResult written = write_export(path, export_header(names, last_data), output);
    if (!written.ok)
        error_popup(SAVE_DATA_ERROR,
                    QStringLiteral("Cannot write %1: %2").arg(path, written.error));
}

bool UsbDemo::open_data(const QString &path)
{
    const QString &title = OPEN_DATA_ERROR;
    const QString name = QFileInfo(path).fileName();
    if (collecting) {
        error_popup(title, QStringLiteral("Stop the run before opening %1.").arg(name));
        return false;
    }
    DataFileRead read = read_data_file(path);
    if (!read.ok) {
        error_popup(title, read.line > 0
                               ? QStringLiteral("%1, line %2: %3.")
                                     .arg(name, QString::number(read.line), read.error)
                               : QStringLiteral("Cannot read %1: %2.").arg(path, read.error));
        return false;
    }

    // The file's rows become the last run, recorded with all four channels.
    DataFileContents &opened = read.contents;
    output = std::move(opened.rows);
    active_pixels_list = {1, 2, 3, 4};
    calibration_vals.reset();
    const QList<QLineEdit *> entries = name_entries();
    last_data = opened.last_data;
    const bool in_celsius = last_data == QLatin1String("celsius");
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

    // The whole file is drawn; it has no seed row.
    disp_time.clear();
    disp_time.reserve(qsizetype(output.size()));
    disp_data = QList<QList<double>>(4);
    for (QList<double> &column : disp_data)
        column.reserve(qsizetype(output.size()));
    for (const SampleRow &row : output) {
        disp_time.append(row.elapsed);
        for (std::size_t c = 0; c < 4; ++c)
            disp_data[qsizetype(c)].append(row.values[c]);
    }
    disp_seeded_ = false;

    // The read-outs show the last row as a run's last tick leaves them.
    const QList<ObservableFlag *> flags = pixel_flags();
    const QList<QLineEdit *> readouts = readout_entries();
    for (int k = 1; k <= 4; ++k) {
        replace_text(readouts[k - 1],
                     flags[k - 1]->get()
                         ? QString::number(output.back().values[std::size_t(k - 1)], 'f', 1)
                         : QStringLiteral("0"));
    }

    menu_entry(SAVE_DATA_ENTRY)->setEnabled(true);
    menu_entry(SAVE_FIGURE_ENTRY)->setEnabled(true);
    split_curves();
    set_data_status(DataStatus::Kind::Opened, path);
    return true;
}

void UsbDemo::load_data()
{
    const QString path = dialogs_->chooseOpenFile(
        window, QStringLiteral("Open Data"), initial_dir,
        {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*.*)")});
    if (!path.isEmpty())
        open_data(path);
}
