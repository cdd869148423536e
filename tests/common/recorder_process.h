#pragma once

#include "core/csv_text.h"
#include "sim/simulated_board.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

inline QStringList csv_files(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

// The program started with --record, no display of any kind and no platform chosen, and settings
// of its own, so that no port remembered elsewhere is tried.
struct Recorder
{
    QTemporaryDir home;
    QString homePath = home.path(); // where the program keeps its settings
    QTemporaryDir logs;
    QProcess process;
    QString err;
    QList<std::pair<QString, QString>> variables; // more of the program's environment

    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        for (const auto &[name, value] : std::as_const(variables))
            env.insert(name, value);
        env.insert(QStringLiteral("HOME"), homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath + QStringLiteral("/config"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/velmara-sensor-gui"),
                      QStringList{"--record", "--dir", logs.path()} + args);
    }
    // Waits for the end; false when the program did not end by itself.
    bool finish()
    {
        const bool ended = process.waitForFinished(60000);
        err += QString::fromUtf8(process.readAllStandardError());
        return ended && process.exitStatus() == QProcess::NormalExit;
    }
    // The log, without the events and markers files beside it.
    QString log() const
    {
        QStringList files = csv_files(logs.path());
        files.removeIf([](const QString &name) {
            return name.endsWith(".events.csv") || name.endsWith(".markers.csv");
        });
        return files.size() == 1 ? logs.filePath(files.first()) : QString();
    }
};

inline QStringList recorded(const sim::SimulatedBoard &board, const QStringList &args)
{
    return QStringList{"--port", board.devicePath()} + args;
}
