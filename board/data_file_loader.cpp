// Reading a data file on a thread of its own.
#include "data_file_loader.h"

namespace {

// Lives on the loader's thread: reads, summarises, and hands the run over whole.
class Reader : public QObject
{
    Q_OBJECT
public:
    Reader(std::atomic<bool> &cancelled, DataFileLoader &loader)
        : cancelled_(cancelled)
        , loader_(loader)
    {}

    void read(const QString &path)
    {
        auto run = std::make_shared<LoadedRun>();
        run->path = path;
        const auto summarise = [&run](const std::deque<SampleRow> &rows) {
            for (std::size_t r = std::size_t(run->summary.rows()); r < rows.size(); ++r)
                run->summary.append(rows[r].values);
        };
        run->read =
            read_data_file(path, [&](const std::deque<SampleRow> &rows, qint64 done, qint64 size) {
                if (cancelled_)
                    return false;
                summarise(rows);
                emit loader_.progressed(done, size);
                return true;
            });
        run->cancelled = cancelled_;
        if (run->read.ok)
            summarise(run->read.contents.rows);
        emit loader_.loaded(run);
    }

private:
    std::atomic<bool> &cancelled_;
    DataFileLoader &loader_;
};

} // namespace

DataFileLoader::DataFileLoader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<std::shared_ptr<LoadedRun>>();
    auto *reader = new Reader(cancelled_, *this);
    reader->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, reader, &QObject::deleteLater);
    connect(this, &DataFileLoader::readRequested, reader, &Reader::read, Qt::QueuedConnection);
    // Connected first, so the loader is free again before anyone else hears of the result.
    connect(this, &DataFileLoader::loaded, this, [this] { busy_ = false; });
    thread_.setObjectName(QStringLiteral("data file reader"));
    thread_.start();
}

DataFileLoader::~DataFileLoader()
{
    cancelled_ = true;
    thread_.quit();
    thread_.wait();
}

bool DataFileLoader::load(const QString &path)
{
    if (busy_)
        return false;
    busy_ = true;
    cancelled_ = false;
    emit readRequested(path);
    return true;
}

#include "data_file_loader.moc"
