#pragma once

#include "core/markers_file.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class Dialogs;
class MarkerLines;
class MarkersModel;
class QAction;
class QCustomPlot;
class QLabel;
class QTreeView;
class QWidget;
class Run;

inline const QString ADD_MARKER_ENTRY = QStringLiteral("Add Marker");
inline const QString ADD_MARKER_HERE_ENTRY = QStringLiteral("Add Marker Here");
inline const QString MARKERS_TAB = QStringLiteral(" Markers ");

// A run's markers: "Add Marker" (M, the toolbar, the View menu and the figure's "Add Marker
// Here"), the note asked for each, the "Markers" tab that lists them and jumps to each, their
// lines on every axes of the figure, and the markers file beside the run's log or the file
// opened, to which each marker is appended as it is made.
class RunMarkers : public QObject
{
    Q_OBJECT
public:
    RunMarkers(QCustomPlot *plot, std::shared_ptr<Dialogs> dialogs, QWidget *window,
               QObject *parent = nullptr);
    ~RunMarkers() override;

    // "Add Marker", for the menu, the toolbar and the key M.
    QAction *add_action() const { return add_action_; }
    // The tab, made once, for the window's graph options.
    QWidget *tab(QWidget *parent = nullptr);
    // What the status line says of a markers file that could not be read whole.
    QLabel *status_label() const;

    // A run started: it has no markers yet; they go beside its log once it has one.
    void attach(Run &run);
    // A run read from `data_path`: its markers are read from beside that file, and new ones go
    // there too.
    void open(Run &run, const QString &data_path);

    // At the run's latest row, with the note the user types; false when there is no run or the
    // user cancels.
    bool add_marker();
    // At `elapsed` seconds into the run, likewise.
    bool add_marker_at(double elapsed);

    // In time order.
    const std::vector<Marker> &markers() const { return *markers_; }
    // Where the markers are kept; empty while the run has no log.
    QString file() const;
    // Every axes of the figure draws the markers: called after each layout and redraw.
    void draw();
    QList<MarkerLines *> lines() const;

signals:
    // The user chose a marker in the list: its time is to be shown.
    void jumpRequested(double elapsed);
    // A marker could not be appended to the file; it stays in the window.
    void writeFailed(const QString &path, const QString &error);

private:
    void add(const Marker &marker);
    void forget();
    // The markers not yet in the file go there, when the run has one.
    void write_pending();
    void set_run(Run &run);

    // In time order; shared with the lines drawn and the list, which read it.
    std::shared_ptr<std::vector<Marker>> markers_ = std::make_shared<std::vector<Marker>>();
    QCustomPlot *plot_;
    std::shared_ptr<Dialogs> dialogs_;
    QWidget *window_;
    QAction *add_action_;
    QPointer<QLabel> status_; // the status bar takes it
    QPointer<QWidget> tab_;
    QTreeView *list_ = nullptr;
    MarkersModel *model_;
    std::vector<Marker> pending_; // made and not yet in the file
    QPointer<Run> run_;
    QString opened_path_; // the data file opened, when the run was read from one
    bool failure_said_ = false;
    QList<QPointer<MarkerLines>> lines_;
};
