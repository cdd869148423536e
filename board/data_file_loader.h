#pragma once

#include "core/data_files.h"
#include "run_summary.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class ThreadJobs;

// A data file read on a thread of its own, its rows summarised as they arrive.
struct LoadedRun
{
    QString path;
    bool cancelled = false;
    DataFileRead read;
    RunSummary summary; // the rows in the file's own unit
};

// Reads one data file at a time on its own thread, so that a file of any size leaves the window
// live. Progress and the result come back through the loader's own job queue, and are signalled
// on the loader's thread.
class DataFileLoader : public QObject
{
    Q_OBJECT
public:
    // `piece`: the bytes read at a time.
    explicit DataFileLoader(QObject *parent = nullptr, std::size_t piece = DATA_FILE_PIECE);
    ~DataFileLoader() override;

    // False when a read is under way already.
    bool load(const QString &path);
    // The read under way stops at its next piece and reports itself cancelled.
    void cancel() { cancelled_ = true; }
    bool busy() const { return busy_; }

signals:
    void progressed(qint64 done, qint64 size);
    void loaded(std::shared_ptr<LoadedRun> run);

private:
    // On the reading thread.
    void read(const QString &path);

    const std::size_t piece_;
    QThread thread_;
    ThreadJobs *reads_;   // lives on the reading thread, which deletes it as it ends
    ThreadJobs *answers_; // lives on the loader's thread
    std::atomic<bool> cancelled_{false};
    bool busy_ = false;
};
