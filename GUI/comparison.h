#pragma once

#include "board/compared_run.h"
#include "statistics_table.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DataFileLoader;
class Dialogs;
class QAction;
class QCPAxisRect;
class QCPGraph;
class QCPLegend;
class QLabel;
class QMouseEvent;
class UsbDemo;
struct LoadedRun;

// File › "Compare With...": a saved run (a log or an export) drawn on the same axes as the shown
// run, each channel lighter and dashed, lined up by elapsed time and shifted by "Align at Cursor";
// its rows beside the shown run's in the statistics table, and its state on the status line. The
// window calls it after each layout, after framing its axes and when it fills the statistics.
class Comparison : public QObject
{
    Q_OBJECT
public:
    static inline const QString COMPARE_ENTRY = QStringLiteral("Compare With...");
    static inline const QString ALIGN_ENTRY = QStringLiteral("Align at Cursor");
    static inline const QString RESET_ALIGNMENT_ENTRY = QStringLiteral("Reset Alignment");
    static inline const QString REMOVE_ENTRY = QStringLiteral("Remove Comparison");
    // After a compared curve's legend name and a compared row's channel.
    static inline const QString COMPARED = QStringLiteral(" (compared)");
    static inline const QString COMPARE_ERROR = QStringLiteral("Compare Error");

    // `legend_for` gives the legend the window puts an axes' curves in.
    Comparison(UsbDemo &demo, std::shared_ptr<Dialogs> dialogs,
               std::function<QCPLegend *(QCPAxisRect *)> legend_for, QObject *parent = nullptr);
    ~Comparison() override;

    // The menu entries, in their order, for the File menu.
    QList<QAction *> entries() const { return {compare_, align_, reset_alignment_, remove_}; }
    // What the status line shows of the comparison.
    QLabel *status_label() const { return label_; }

    // "Compare With...": asks for the file, then compares with it.
    void choose();
    // Reads `path` on the loader's thread and draws it beside the shown run; `compared` tells
    // how it ended. False when no read starts (another is under way).
    bool compare_with(const QString &path);
    // "Align at Cursor": the next click picks a point of the compared run, the one after it
    // the point of the shown run it is to meet.
    void align();
    // The next click of an alignment under way, at `x` of the time axis.
    void pick(double x);
    void reset_alignment();
    // "Remove Comparison": the curves, their statistics and the status line's words go.
    void remove();

    const ComparedRun *run() const { return run_.get(); }
    bool aligning() const { return step_ != Step::None; }
    // The compared curves drawn, channel k's in each axes that shows channel k.
    QList<QCPGraph *> curves() const;

    // The window's hooks: after each layout the curves are made again on the new axes; after
    // the window framed its axes, an automatic Y range takes the compared curves in too.
    void draw();
    void fit_ranges();
    // The compared row of channel `channel` over [lo, hi], when it is shown.
    std::optional<StatisticsRow> statistics_row(int channel, double lo, double hi) const;
    // A run's log was made with this calibration: comparing with it converts through it.
    void recorded(const QString &log, const std::optional<QStringList> &calibration);

signals:
    // A Compare With read has ended: compared, or failed, cancelled or refused.
    void compared(bool ok);

private:
    enum class Step { None, Compared, Shown };
    struct Axes
    {
        QPointer<QCPAxisRect> rect;
        OutlineCache cache;
    };
    struct Drawn
    {
        QPointer<QCPGraph> graph;
        int channel = 0;
        QPointer<QCPLegend> legend; // an axes' own in the split layout: its entry goes by hand
    };
    // The compared curves and their legend entries taken away.
    void take_away();

    void loaded(const std::shared_ptr<LoadedRun> &loaded);
    // Each curve's points for its axes' range and width, once the plot has laid them out.
    void outline();
    void clicked(QMouseEvent *event);
    // The offset changed: the curves and the statistics follow at once.
    void shifted();
    void say();
    void enable_entries();

    UsbDemo &demo_;
    std::shared_ptr<Dialogs> dialogs_;
    std::function<QCPLegend *(QCPAxisRect *)> legend_for_;
    DataFileLoader *loader_ = nullptr;
    std::unique_ptr<ComparedRun> run_;
    QString name_; // the compared file's name
    QList<Drawn> drawn_;
    QList<std::shared_ptr<Axes>> axes_;
    Step step_ = Step::None;
    double picked_ = 0.0;              // the compared run's point, in its own time
    QString reading_;                  // the file being read, while it is
    QHash<QString, QStringList> logs_; // each log made in this launch, by path, its calibration
    QAction *compare_ = nullptr;
    QAction *align_ = nullptr;
    QAction *reset_alignment_ = nullptr;
    QAction *remove_ = nullptr;
    QLabel *label_ = nullptr;
};
