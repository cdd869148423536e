#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// Captures what this process writes to a standard stream while it lives.
class StreamCapture
{
public:
    explicit StreamCapture(std::FILE *stream)
        : stream_(stream)
        , fd_(stream == stderr ? 2 : 1)
    {
        file_.open();
        std::fflush(stream_);
        saved_ = dup(fd_);
        dup2(file_.handle(), fd_);
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
#ifdef _WIN32
    static int dup(int fd)
    {
        return ::_dup(fd);
    }
    static int dup2(int from, int to)
    {
        return ::_dup2(from, to);
    }
    static int close(int fd)
    {
        return ::_close(fd);
    }
#else
    static int dup(int fd)
    {
        return ::dup(fd);
    }
    static int dup2(int from, int to)
    {
        return ::dup2(from, to);
    }
    static int close(int fd)
    {
        return ::close(fd);
    }
#endif

    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    std::FILE *const stream_;
    const int fd_;
    QTemporaryFile file_;
    int saved_ = -1;
};

class StdoutCapture : public StreamCapture
{
public:
    StdoutCapture()
        : StreamCapture(stdout)
    {}
};

class StderrCapture : public StreamCapture
{
public:
    StderrCapture()
        : StreamCapture(stderr)
    {}
};
