// Reading a data file on a thread of its own.
#include "data_file_loader.h"

#include "thread_jobs.h"

DataFileLoader::DataFileLoader(QObject *parent, std::size_t piece)
    : QObject(parent)
    , piece_(piece)
    , reads_(new ThreadJobs)
    , answers_(new ThreadJobs(this))
{
    reads_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, reads_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("data file reader"));
    thread_.start();
}

DataFileLoader::~DataFileLoader()
{
    cancelled_ = true;
    // Quit as the last job: the reading thread's objects then go after everything it did.
    reads_->post([this] { thread_.quit(); });
    thread_.wait();
}

bool DataFileLoader::load(const QString &path)
{
    if (busy_)
        return false;
    busy_ = true;
    cancelled_ = false;
    reads_->post([this, path] { read(path); });
    return true;
}

void DataFileLoader::read(const QString &path)
{
    auto run = std::make_shared<LoadedRun>();
    run->path = path;
    const auto summarise = [&run](const std::deque<SampleRow> &rows) {
        for (std::size_t r = std::size_t(run->summary.rows()); r < rows.size(); ++r)
            run->summary.append(rows[r].values);
    };
    run->read = read_data_file(
        path,
        [&](const std::deque<SampleRow> &rows, qint64 done, qint64 size) {
            if (cancelled_)
                return false;
            summarise(rows);
            answers_->post([this, done, size] { emit progressed(done, size); });
            return true;
        },
        piece_);
    run->cancelled = cancelled_;
    if (run->read.ok)
        summarise(run->read.contents.rows);
    answers_->post([this, run] {
        // Free again before anyone hears of the result, who may open the next file.
        busy_ = false;
        emit loaded(run);
    });
}
