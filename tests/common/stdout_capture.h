#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// Captures what this process writes to standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file_.open();
        std::fflush(stdout);
        saved_ = dup(stdout_fd);
        dup2(file_.handle(), stdout_fd);
    }
    ~StdoutCapture() { restore(); }

    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    static constexpr int stdout_fd = 1;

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
        std::fflush(stdout);
        dup2(saved_, stdout_fd);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};
