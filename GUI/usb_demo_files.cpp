// The auto-save log of a run and the data export.
#include "usb_demo.h"

#include "bindings.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "dialogs.h"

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
            error_popup(QStringLiteral("Permissions Error"),
                        QStringLiteral("Write permissions denied in selected directory."));
            return false;
        case LogFailure::BadFileName:
            error_popup(QStringLiteral("File Name Error"),
                        QStringLiteral("Invalid character in file name."));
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
    if (appended.ok || log_failure_reported_)
        return;
    // The row is kept in memory all the same; say once per run that the log misses rows.
    log_failure_reported_ = true;
    error_popup(QStringLiteral("Auto Save Error"),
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
        error_popup(QStringLiteral("Save Data Error"),
                    QStringLiteral("Cannot write %1: %2").arg(path, written.error));
}
