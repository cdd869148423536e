// Markers on a run in the window: made live and kept in the file at once, made on an opened run
// and read back with it, drawn on every axes of every view and on saved figures, listed in their
// tab, which moves the view to each.
#include "common/app_fixture.h"
#include "core/markers_file.h"
#include "custom_toolbar.h"
#include "marker_lines.h"
#include "run_markers.h"

#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <cmath>

namespace {

// A run of `seconds` rows, one a second from 2024-05-14T09:00:00, in ohms; `shift` moves every
// value, so that two such runs draw apart.
QByteArray run_text(int seconds, double shift = 0.0)
{
    QByteArray text = "time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n";
    const qint64 start = *parse_timestamp("2024-05-14T09:00:00");
    for (int s = 0; s < seconds; ++s) {
        SampleRow row{start + qint64(s) * 1000000, double(s), {}};
        for (std::size_t c = 0; c < 4; ++c)
            row.values[c] = 150.0 + double(c) + std::sin(s / 7.0) + shift;
        std::string line;
        append_sample_row(line, row);
        text += QByteArray::fromStdString(line);
    }
    return text;
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<double> marker_times(const RunMarkers &markers)
{
    QList<double> times;
    for (const Marker &marker : markers.markers())
        times << marker.elapsed;
    return times;
}

struct MarkersFixture : AppFixture
{
    MarkersFixture()
    {
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
    }
    // A run started on the board, whose rows the test then gives itself.
    bool startRun()
    {
        demo->sav_start_button->click();
        settle();
        if (!demo->collecting || !QTest::qWaitFor([&] { return !demo->output().empty(); }, 20000))
            return false;
        demo->stop_sampling();
        settle();
        return true;
    }
    void take() { take_counts(*demo, {512, 500, 520, 530}, demo->output().back().elapsed + 0.1); }
    QString logPath() const
    {
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*_Data.csv")});
        return files.size() == 1 ? dir.filePath(files.first()) : QString();
    }
    // A saved run of `seconds` rows, with these markers beside it, opened.
    QString openRun(const QString &name, int seconds, const QByteArray &markers = {},
                    double shift = 0.0)
    {
        const QString path = dir.filePath(name);
        if (!write_file(path, run_text(seconds, shift)))
            return {};
        if (!markers.isEmpty() && !write_file(markers_path(path), markers))
            return {};
        return open_and_wait(*demo, path) ? path : QString();
    }
    QTemporaryDir dir;
};

const QByteArray threeMarkers = "time,elapsed,note\r\n"
                                "2024-05-14T09:00:20,20.0,first\r\n"
                                "2024-05-14T09:00:50,50.0,\"second, \"\"quoted\"\"\"\r\n"
                                "2024-05-14T09:01:20,80.0,third\r\n";

} // namespace

class TestMarkers : public QObject
{
    Q_OBJECT
private slots:
    void liveMarkerIsInTheFileAtOnce();
    void markerBeforeTheLogGoesToIt();
    void rightClickMarksThatTime();
    void openedRunKeepsItsMarkers();
    void drawnOnEveryAxesOfEveryView_data();
    void drawnOnEveryAxesOfEveryView();
    void savedFigureShowsTheLines();
    void damagedMarkersFileStillOpens();
    void unwritableMarkersFileKeepsTheMarker();
    void listMovesTheViewToTheMarker_data();
    void listMovesTheViewToTheMarker();
};

// M marks the latest row: the markers file beside the log holds it before the next row comes.
void TestMarkers::liveMarkerIsInTheFileAtOnce()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    QVERIFY(app.startRun());
    app.take();
    app.take();
    const QString log = app.logPath();
    QVERIFY(!log.isEmpty());
    QCOMPARE(d.run_markers->file(), markers_path(log));

    app.dialogs->texts.enqueue(QStringLiteral("heater on"));
    // The key works wherever the focus is but in a text field, which takes it as a letter.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    QTest::keyClick(&app.window, Qt::Key_M);
    QCOMPARE(app.dialogs->textTitles, QStringList{ADD_MARKER_ENTRY});
    const QString latest = file_lines(log).last().section(QLatin1Char(','), 0, 1);
    QCOMPARE(file_lines(markers_path(log)),
             (QStringList{"time,elapsed,note", latest + QStringLiteral(",heater on")}));

    // A cancelled note makes no marker; one at an earlier time goes into the list in time order
    // and after the others in the file.
    app.take();
    d.run_markers->add_action()->trigger();
    QCOMPARE(d.run_markers->markers().size(), std::size_t(1));
    const double earlier = d.output()[1].elapsed;
    app.dialogs->texts.enqueue(QStringLiteral("door"));
    QVERIFY(d.run_markers->add_marker_at(earlier));
    QCOMPARE(marker_times(*d.run_markers), (QList<double>{earlier, d.output()[2].elapsed}));
    const QStringList lines = file_lines(markers_path(log));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), file_lines(log)[2].section(QLatin1Char(','), 0, 1) + ",door");
    d.fig->replot();
    QCOMPARE(d.run_markers->lines().size(), 1);
    QCOMPARE(d.run_markers->lines().first()->lines_drawn(), 2);
    const auto *list = d.run_markers->tab()->findChild<QTreeView *>();
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->model()->index(0, 2).data().toString(), QStringLiteral("door"));

    // The next run starts without them.
    d.stop_data();
    app.settle();
    QVERIFY(app.startRun());
    QVERIFY(d.run_markers->markers().empty());
    QCOMPARE(list->model()->rowCount(), 0);
}

// A run started without Auto Save keeps its markers in the window; Auto Save turned on during it
// gives the run its log, and the markers made before go beside it.
void TestMarkers::markerBeforeTheLogGoesToIt()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    QVERIFY(app.startRun());
    app.dialogs->texts.enqueue(QStringLiteral("before the log"));
    QVERIFY(d.run_markers->add_marker());
    QVERIFY(d.run_markers->file().isEmpty());
    QCOMPARE(QDir(app.dir.path()).entryList(QDir::Files), QStringList());

    click_box(d.auto_save_cb);
    app.take();
    const QString log = app.logPath();
    QVERIFY(!log.isEmpty());
    const QStringList lines = file_lines(markers_path(log));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().endsWith(QStringLiteral(",before the log")));
}

// "Add Marker Here" on the plot's context menu marks the time under the cursor.
void TestMarkers::rightClickMarksThatTime()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    QVERIFY(!app.openRun(QStringLiteral("run.csv"), 100).isEmpty());
    d.fig->replot();
    QCPAxis *time = d.fig->axisRect()->axis(QCPAxis::atBottom);
    const QPoint at(int(time->coordToPixel(30.0)), d.fig->axisRect()->center().y());
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *entry : menu->actions())
            offered << entry->text();
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    app.dialogs->texts.enqueue(QStringLiteral("here"));
    emit d.fig->customContextMenuRequested(at);
    QCOMPARE(offered, QStringList{ADD_MARKER_HERE_ENTRY});
    QCOMPARE(d.run_markers->markers().size(), std::size_t(1));
    // To the pixel the click resolves.
    QVERIFY(std::abs(d.run_markers->markers()[0].elapsed - 30.0) <=
            time->range().size() / d.fig->axisRect()->width());
    QCOMPARE(d.run_markers->markers()[0].note, QStringLiteral("here"));
}

// A marker made on an opened run goes beside that file, and Open Data reads it back the same,
// whatever its note holds.
void TestMarkers::openedRunKeepsItsMarkers()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    const QString path = app.openRun(QStringLiteral("day.csv"), 100);
    QVERIFY(!path.isEmpty());
    QVERIFY(d.run_markers->markers().empty());
    const QString note = QStringLiteral("valve \"B\", half open\nsecond line");
    app.dialogs->texts.enqueue(note);
    QVERIFY(d.run_markers->add_marker_at(42.5));
    QVERIFY(QFile::exists(markers_path(path)));
    const std::vector<Marker> made = d.run_markers->markers();
    QCOMPARE(made.size(), std::size_t(1));
    QCOMPARE(made[0].local_time_us, *parse_timestamp("2024-05-14T09:00:42.5"));

    d.clear();
    app.settle();
    QVERIFY(d.run_markers->markers().empty());
    QVERIFY(open_and_wait(d, path));
    QCOMPARE(d.run_markers->markers(), made);
    QCOMPARE(d.run_markers->markers()[0].note, note);
    QVERIFY(d.run_markers->status_label()->isHidden());
}

void TestMarkers::drawnOnEveryAxesOfEveryView_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::addColumn<QString>("view"); // the X axis choice
    for (const bool split : {false, true})
        for (const char *view : {"Continuous Range", "Rolling Window", "Whole Run"})
            QTest::addRow("%s %s", split ? "split" : "single", view) << split << view;
}

// Each axes the layout makes draws every marker in its time range, with its note.
void TestMarkers::drawnOnEveryAxesOfEveryView()
{
    QFETCH(bool, splitLayout);
    QFETCH(QString, view);
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    d.split.set(splitLayout);
    QVERIFY(!app.openRun(QStringLiteral("run.csv"), 100, threeMarkers).isEmpty());
    QCheckBox *choice = view == QLatin1String("Whole Run")        ? d.whole_x_range_cb
                        : view == QLatin1String("Rolling Window") ? d.max_x_range_cb
                                                                  : d.cont_x_range_cb;
    if (!choice->isChecked())
        choice->click();
    d.fig->replot();

    const QList<MarkerLines *> lines = d.run_markers->lines();
    QCOMPARE(lines.size(), splitLayout ? 4 : 1);
    QCOMPARE(d.fig->axisRectCount(), lines.size());
    for (MarkerLines *drawn : lines) {
        const QCPRange x = drawn->clipAxisRect()->axis(QCPAxis::atBottom)->range();
        QVERIFY2(x.contains(20.0) && x.contains(80.0), qPrintable(view));
        QCOMPARE(drawn->lines_drawn(), 3);
        QCOMPARE(drawn->notes_drawn(), (QStringList{"first", "second, \"quoted\"", "third"}));
    }
}

// Save Figure As: the saved image differs from the same run's without markers in the columns
// of the marker lines, and nowhere else.
void TestMarkers::savedFigureShowsTheLines()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    d.split.set(1);
    const QByteArray oneMarker = "time,elapsed,note\r\n2024-05-14T09:00:50,50.0,\r\n";
    const auto save = [&](const QString &run, const QByteArray &markers) {
        if (app.openRun(run, 100, markers).isEmpty())
            return QImage();
        const QString image = app.dir.filePath(run + QStringLiteral(".png"));
        app.dialogs->saveFiles.enqueue(image);
        d.save_figure();
        return QImage(image).convertToFormat(QImage::Format_RGB32);
    };
    const QImage without = save(QStringLiteral("plain.csv"), {});
    const QImage with = save(QStringLiteral("marked.csv"), oneMarker);
    QVERIFY(!with.isNull() && with.size() == without.size());
    // The saved figure is the figure at its own size: its axes map time to the same columns.
    const double x = d.fig->axisRect()->axis(QCPAxis::atBottom)->coordToPixel(50.0) * with.width() /
                     d.fig->width();
    QSet<int> columns;
    for (int y = 0; y < with.height(); ++y)
        for (int c = 0; c < with.width(); ++c)
            if (with.pixel(c, y) != without.pixel(c, y))
                columns.insert(c);
    QVERIFY(!columns.isEmpty());
    for (const int c : std::as_const(columns))
        QVERIFY2(std::abs(c - x) <= 2.5,
                 qPrintable(QStringLiteral("column %1, line at %2").arg(c).arg(x)));
}

// A markers file with faults does not keep the run from opening: the status line says what was
// left out, and the markers that could be read are drawn.
void TestMarkers::damagedMarkersFileStillOpens()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    const QByteArray damaged = "time,elapsed,note\r\n"
                               "2024-05-14T09:00:20,20.0,good\r\n"
                               "2024-05-14T09:00:30,thirty,bad\r\n"
                               "2024-05-14T09:00:40,40.0,\"unclosed\r\n";
    QVERIFY(!app.openRun(QStringLiteral("damaged.csv"), 100, damaged).isEmpty());
    QCOMPARE(d.output().size(), std::size_t(100));
    QCOMPARE(d.run_markers->markers().size(), std::size_t(1));
    QLabel *status = d.run_markers->status_label();
    QVERIFY(status->isVisibleTo(&app.window));
    QCOMPARE(status->text(), QStringLiteral("damaged.markers.csv: 2 lines could not be read (the "
                                            "first is line 3); 1 marker shown."));
    QVERIFY(popup_titles(app.window).isEmpty());
}

// A markers file that cannot be read or written (here a folder in its place): the run opens, the
// status line says why no markers are shown, and a marker made stays in the window with one popup.
void TestMarkers::unwritableMarkersFileKeepsTheMarker()
{
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    const QString path = app.dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(QDir().mkpath(markers_path(path)));
    QVERIFY(!app.openRun(QStringLiteral("run.csv"), 100).isEmpty());
    QVERIFY(d.run_markers->status_label()->text().startsWith(
        QStringLiteral("run.markers.csv cannot be read")));
    for (const char *note : {"one", "two"}) {
        app.dialogs->texts.enqueue(QString::fromLatin1(note));
        QVERIFY(d.run_markers->add_marker_at(10.0));
    }
    QCOMPARE(d.run_markers->markers().size(), std::size_t(2));
    QCOMPARE(popup_titles(app.window), QStringList{AUTO_SAVE_ERROR});
}

void TestMarkers::listMovesTheViewToTheMarker_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("Whole Run") << true;
    QTest::newRow("Continuous Range") << false;
}

// Choosing a marker in the list brings it into view; a whole run's view stays there until Home.
void TestMarkers::listMovesTheViewToTheMarker()
{
    QFETCH(bool, whole);
    MarkersFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 800)));
    const QByteArray markers = "time,elapsed,note\r\n"
                               "2024-05-14T09:00:20,20.0,early\r\n"
                               "2024-05-14T09:58:20,3500.0,late\r\n";
    QVERIFY(!app.openRun(QStringLiteral("hour.csv"), 3600, markers).isEmpty());
    if (!whole)
        d.cont_x_range_cb->click();
    QCPAxis *time = d.fig->axisRect()->axis(QCPAxis::atBottom);
    if (!whole)
        time->setRange(1000, 1600); // a view of the user's that holds neither marker
    const double span = time->range().size();

    d.options_notebook->setCurrentWidget(d.run_markers->tab());
    auto *list = d.run_markers->tab()->findChild<QTreeView *>();
    list->setCurrentIndex(list->model()->index(1, 0));
    QVERIFY(time->range().contains(3500.0));
    QVERIFY(time->range().size() < (whole ? span / 2 : span * 1.01));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(time->range().contains(20.0));
    if (!whole)
        return;
    // Rows of a run going on would not move it; Home shows the whole run again.
    d.fig->replot();
    QVERIFY(time->range().contains(20.0) && !time->range().contains(3500.0));
    d.toolbar->home();
    QVERIFY(time->range().contains(20.0) && time->range().contains(3500.0));
}

QTEST_MAIN(TestMarkers)
#include "tst_markers.moc"
