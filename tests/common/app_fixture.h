#pragma once

#include "bindings.h"
#include "common/board_faults.h"
#include "common/recorder_process.h"
#include "common/settle.h"
#include "core/csv_text.h"
#include "dialogs.h"
#include "error_popup_window.h"
#include "figure.h"
#include "sim/simulated_board.h"
#include "usb_demo.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QQueue>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <algorithm>
#include <memory>

// Answers the application's choosers from a queue, and remembers how each was opened.
class ScriptedDialogs : public Dialogs
{
public:
    QQueue<QString> directories;
    QQueue<QString> saveFiles;
    QQueue<QString> openFiles;
    QQueue<QColor> colors;
    QQueue<std::optional<QString>> texts; // nothing: the user cancels

    struct SaveCall
    {
        QString title, start;
        QStringList filters;
        QString suffix;
    };
    QList<QString> directoryStarts;
    QList<SaveCall> saveCalls;
    QList<SaveCall> openCalls; // without a suffix
    QStringList colorTitles;
    QStringList textTitles;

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
    QString chooseOpenFile(QWidget *, const QString &title, const QString &start,
                           const QStringList &filters) override
    {
        openCalls.append({title, start, filters, {}});
        return openFiles.isEmpty() ? QString() : openFiles.dequeue();
    }
    QColor chooseColor(QWidget *, const QString &title) override
    {
        colorTitles << title;
        return colors.isEmpty() ? QColor() : colors.dequeue();
    }
    std::optional<QString> askText(QWidget *, const QString &title, const QString &) override
    {
        textTitles << title;
        return texts.isEmpty() ? std::nullopt : texts.dequeue();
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
    // `options` may set what the fixture leaves open (the clocks); it fills in the rest.
    explicit AppFixture(QList<sim::BoardConfig> boards = {fixed_counts()},
                        QSize screen = QSize(1920, 1080), UsbDemo::Options options = {})
        : dialogs(std::make_shared<ScriptedDialogs>())
    {
        for (const sim::BoardConfig &config : boards) {
            auto board = std::make_unique<sim::SimulatedBoard>(config);
            if (!board->start())
                qFatal("cannot start a simulated board");
            boardList.push_back(std::move(board));
        }
        options.screen_size = screen;
        // Each fixture remembers its own last port, in a file of its own.
        if (!options.settings)
            options.settings = std::make_shared<QSettings>(
                settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        options.dialogs = dialogs;
        options.port_list = [this] { return ports(); };
        if (!boardList.empty())
            options.simulated_port = boardList.front()->devicePath();
        demo = std::make_unique<UsbDemo>(&window, options);
        settle(); // the start-up probe has answered
    }

    void settle() { ::settle(*demo); }

    sim::SimulatedBoard &board(int i = 0) { return *boardList.at(i); }

    QStringList ports() const
    {
        QStringList list = extraPorts;
        for (const auto &board : boardList)
            list << board->devicePath() + QStringLiteral(" - simulated board");
        return list;
    }

    QTemporaryDir settingsDir;
    std::shared_ptr<ScriptedDialogs> dialogs;
    QStringList extraPorts; // tried before the boards
    QMainWindow window;
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boardList;
    std::unique_ptr<UsbDemo> demo;
};

// Shows the main window, not maximised, at `size`, and waits until it is drawn and active.
inline bool show_window(QMainWindow &window, QSize size)
{
    window.showNormal();
    window.resize(size);
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Clicks a check box on its indicator, as the user does.
inline void click_box(QAbstractButton *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Titles of the error popups showing now.
inline QStringList popup_titles(QMainWindow &window)
{
    QStringList titles;
    for (ErrorPopupWindow *popup : window.findChildren<ErrorPopupWindow *>())
        if (popup->isVisible())
            titles << popup->windowTitle();
    return titles;
}

// The lines of a CSV file, without their CR LF.
inline QStringList file_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The texts of entries, in order.
inline QStringList entry_texts(const QList<QLineEdit *> &entries)
{
    QStringList texts;
    for (QLineEdit *entry : entries)
        texts << entry->text();
    return texts;
}

// Closes every error popup showing now.
inline void dismiss_popups(QMainWindow &window)
{
    for (ErrorPopupWindow *popup : window.findChildren<ErrorPopupWindow *>())
        if (popup->isVisible())
            popup->dismissButton()->click();
}

// What the user can get out of the last run: its export, its unit, its channels, its curves as
// drawn, and the names, read-outs and unit labels shown with it.
struct LastRun
{
    QByteArray exported;
    QString unit;
    QList<int> channels;
    QStringList curves; // "name colour: key=value ..." per curve, in drawing order
    QStringList shown;

    bool operator==(const LastRun &) const = default;
};

// Exports the last run through Save Data As into `dir` and redraws it.
inline LastRun last_run(AppFixture &app, const QString &dir)
{
    UsbDemo &d = *app.demo;
    LastRun run{{}, d.last_data, d.active_pixels_list, {}, {}};
    const QString path = QDir(dir).filePath(QStringLiteral("last-run-export.csv"));
    app.dialogs->saveFiles.enqueue(path);
    d.save_data();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        run.exported = file.readAll();
    QFile::remove(path);
    d.split_curves();
    for (int i = 0; i < d.fig->graphCount(); ++i) {
        QCPGraph *graph = d.fig->graph(i);
        QString curve = graph->name() + QLatin1Char(' ') + graph->pen().color().name() + ':';
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            curve += QStringLiteral(" %1=%2").arg(it->key, 0, 'g', 12).arg(it->value, 0, 'g', 12);
        run.curves << curve;
    }
    run.shown << entry_texts(d.name_entries()) << entry_texts(d.readout_entries()) << d.unit
              << d.actual_text.get() << d.min_y_unit.get() << QString::number(d.celsius.get());
    return run;
}

// Open Data of `path`, waited for: whether the file became the last run.
inline bool open_and_wait(UsbDemo &demo, const QString &path)
{
    QSignalSpy opened(&demo, &UsbDemo::dataOpened);
    // Waited for by polling: once a window's close has quit the application, an event loop of
    // the test's own (QSignalSpy::wait) returns at once.
    if (!demo.open_data(path) || !QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000))
        return false;
    return opened.first().first().toBool();
}

// Four counts handed to the window's run as the board thread hands over a reading, answered
// `elapsed` seconds into the run, in the grid's next slot.
inline void take_counts(UsbDemo &d, const QList<qint64> &counts, double elapsed)
{
    const Run &run = d.last_run();
    d.collectdata({run.id(),
                   {TickReading::Kind::Counts, counts},
                   elapsed,
                   utc_now_us(),
                   elapsed,
                   run.periods().periods()});
}

// A short real run at 0.1 s without a log, with the given channels ticked, then stopped.
inline void run_with(AppFixture &app, const QList<int> &channels, std::size_t rows = 3)
{
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    for (int k = 1; k <= 4; ++k)
        d.pixel_flags()[k - 1]->set(channels.contains(k));
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= rows; }, 20000));
    d.stop_data();
    settle(d);
}
