#pragma once

#include "bindings.h"
#include "dialogs.h"
#include "figure.h"
#include "sim/simulated_board.h"
#include "usb_demo.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QQueue>
#include <QTest>
#include <qcustomplot.h>

#include <memory>

// Answers the application's choosers from a queue, and remembers how each was opened.
class ScriptedDialogs : public Dialogs
{
public:
    QQueue<QString> directories;
    QQueue<QString> saveFiles;
    QQueue<QColor> colors;

    struct SaveCall
    {
        QString title, start;
        QStringList filters;
        QString suffix;
    };
    QList<QString> directoryStarts;
    QList<SaveCall> saveCalls;
    QStringList colorTitles;

    QString chooseDirectory(QWidget *, const QString &start) override
    {
        directoryStarts << start;
        return directories.isEmpty() ? QString() : directories.dequeue();
    }
    QString chooseSaveFile(QWidget *, const QString &title, const QString &start,
                           const QStringList &filters, const QString &suffix) override
    {
        saveCalls.append({title, start, filters, suffix});
        if (saveFiles.isEmpty())
            return {};
        // A name typed without an extension gets the default one, as in the real dialog.
        const QString path = saveFiles.dequeue();
        return QFileInfo(path).suffix().isEmpty() ? path + QLatin1Char('.') + suffix : path;
    }
    QColor chooseColor(QWidget *, const QString &title) override
    {
        colorTitles << title;
        return colors.isEmpty() ? QColor() : colors.dequeue();
    }
};

// A simulated board with fixed counts (512, 500, 520, 530 by default).
inline sim::BoardConfig fixed_counts(std::array<int, 4> counts = {512, 500, 520, 530})
{
    sim::BoardConfig config;
    config.counts = counts;
    return config;
}

// The application in a real main window, offscreen, talking to simulated boards over
// pseudo-terminals: the port list holds the boards' devices in order.
class AppFixture
{
public:
    explicit AppFixture(QList<sim::BoardConfig> boards = {fixed_counts()},
                        QSize screen = QSize(1920, 1080))
        : dialogs(std::make_shared<ScriptedDialogs>())
    {
        for (const sim::BoardConfig &config : boards) {
            auto board = std::make_unique<sim::SimulatedBoard>(config);
            if (!board->start())
                qFatal("cannot start a simulated board");
            boardList.push_back(std::move(board));
        }
        UsbDemo::Options options;
        options.screen_size = screen;
        options.dialogs = dialogs;
        options.port_list = [this] { return ports(); };
        demo = std::make_unique<UsbDemo>(&window, options);
    }

    sim::SimulatedBoard &board(int i = 0) { return *boardList.at(i); }

    QStringList ports() const
    {
        QStringList list = extraPorts;
        for (const auto &board : boardList)
            list << board->devicePath() + QStringLiteral(" - simulated board");
        return list;
    }

    std::shared_ptr<ScriptedDialogs> dialogs;
    QStringList extraPorts; // tried before the boards
    QMainWindow window;
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boardList;
    std::unique_ptr<UsbDemo> demo;
};
