// The main window: menus, panels, shortcuts and the error popups.
#include "bindings.h"
#include "common/app_fixture.h"
#include "error_popup_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <qcustomplot.h>

namespace {

// Widgets handed to deleteLater() stay among their parent's children until the deferred delete is
// delivered. Tests that dismiss a popup and then count popups call this in between, or the
// dismissed one could still be found.
void flushDeletes()
{
    // The null receiver means events for all objects; the type limits delivery to deferred
    // deletes, so other posted events stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The menus as the user sees them, in order: each entry by the titles that lead to it and its
// label, each separator as "-"; and whether the entry is enabled at start.
struct MenuLine
{
    // Titles and label joined by '/'. Runs of blanks before a shortcut belong to the label and are
    // compared exactly.
    const char *path;
    // Has no effect on separator lines: menuEntriesAtStart skips them before it reads this field.
    bool enabled;
};
// Serves two tests: menuEntriesAtStart looks up each label and its enabled state, menuOrder
// compares the whole list in sequence. A new menu entry therefore needs its line at the right
// place here. A label must not contain '/', because label_of would return only the part after it.
const MenuLine menu_lines[] = {
    {"File/Open Data...         Ctrl+o", true},
    {"File/Compare With...", true},
    {"File/Align at Cursor", false},
    {"File/Reset Alignment", false},
    {"File/Remove Comparison", false},
    {"File/Reset                      Ctrl+r", true},
    {"File/Save Data As...      Ctrl+s", false},
    {"File/Save Figure As...   Ctrl+Shift+s", false},
    {"File/-", true},
    {"File/Publish to Broker...", true},
    {"File/Watch a Board on a Broker...", true},
    {"File/-", true},
    {"File/Exit                         Alt+F4", true},
    {"View/Show Gridlines.../View Axis Grid.../X Axis", true},
    {"View/Show Gridlines.../View Axis Grid.../Y Axis", true},
    {"View/Show Gridlines.../View Axis Grid.../Both", true},
    {"View/Show Gridlines.../Grid Styles.../None", true},
    {"View/Show Gridlines.../Grid Styles.../Solid (-)", true},
    {"View/Show Gridlines.../Grid Styles.../Dashed (--)", true},
    {"View/Show Gridlines.../Grid Styles.../Dashdot (-.)", true},
    {"View/Show Gridlines.../Grid Styles.../Dotted ( . )", true},
    {"View/Set Plot Background Color...", true},
    {"View/Statistics", true},
    {"View/Clock Time", true},
    {"View/Add Marker", true},
    {"View/-", true},
    {"View/Reset to Default                      Ctrl+d", true},
    {"Help/Help       Ctrl+h", true},
};

// Keeps what follows the last '/': "View/Show Gridlines.../View Axis Grid.../X Axis" gives "X
// Axis", and "File/-" gives "-", by which callers recognise a separator.
QString label_of(const MenuLine &line)
{
    return QString::fromLatin1(line.path).section(QLatin1Char('/'), -1);
}

// The entries and separators of the menus, walked as the user opens them.
void list_menu(const QString &path, const QList<QAction *> &actions, QStringList &lines)
{
    // Depth first, so a submenu's entries appear where its title stands. The path is empty at the
    // top and ends in '/' below it: "View/" plus "Statistics" gives "View/Statistics". A submenu's
    // title adds no line of its own, so an empty submenu would leave no trace in the list.
    for (QAction *action : actions) {
        // A hidden action is left out together with everything beneath it, as the user could not
        // reach it.
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            lines << path + QLatin1Char('-');
        else if (QMenu *menu = action->menu())
            list_menu(path + action->text() + QLatin1Char('/'), menu->actions(), lines);
        else
            lines << path + action->text();
    }
}

} // namespace

// Qt Test runs these slots in the order declared and calls a slot once for each row of the
// matching _data slot. Tests that need a window build their own AppFixture, so what one clicks or
// types doesn't carry over into the next, and each can rely on the start state that
// controlsAtStart spells out.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void validationRule_data();
    void validationRule();
    void typingIntoTheRateEntry();
    void menuEntriesAtStart();
    void menuOrder();
    void controlsAtStart();
    void rateSliderWritesTwoDecimals();
    void rateEntryMovesTheSlider();
    void autoSaveAndFileNameMode_data();
    void autoSaveAndFileNameMode();
    void editNames();
    void selectDirectory();
    void twoPopupsOneDismiss();
    void closeControlClearsTheFlag();
    void popupMessageAreaIsOneLine();
    void longRefusalWrapsWithinTheScreen_data();
    void longRefusalWrapsWithinTheScreen();
    void popupTexts_data();
    void popupTexts();
    void identicalPopupsMerge_data();
    void identicalPopupsMerge();
    void rangeModesClicked();
    void gridMenuKeepsMarksExclusive();
    void accessibleNames();
};

void TestMainWindow::validationRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // The texts are judged whole, not by what they might grow into: "1e3" passes while its
    // beginning "1e" doesn't. Empty text, "." and "-" are let through although they are no
    // numbers, but "+" and "-." are not. An underscore is accepted singly between digits, not
    // doubled.
    const std::pair<const char *, bool> rows[] = {
        {"", true},       {".", true},   {"-", true},     {".5", true},   {"1e3", true},
        {"-2", true},     {"1_0", true}, {" 7 ", true},   {"inf", true},  {"-Infinity", true},
        {"NaN", true},    {"5.", true},  {"+", false},    {"1e", false},  {"abc", false},
        {"1.2.3", false}, {"-.", false}, {"1__0", false}, {"0x1", false}, {"1 2", false}};
    // The quotes in the row name keep the empty text and " 7 " recognisable in the test output.
    for (const auto &[text, accepted] : rows)
        QTest::addRow("'%s'", text) << QString::fromLatin1(text) << accepted;
}

void TestMainWindow::validationRule()
{
    QFETCH(QString, text);
    // QTEST compares the result with the current row's "accepted" column. The rule is called on
    // the class, so it needs no window.
    QTEST(UsbDemo::validate_callback(text), "accepted");
}

void TestMainWindow::typingIntoTheRateEntry()
{
    AppFixture app;
    QLineEdit *entry = app.demo->rate_entry;
    // The entry starts with "0.25", which has to go before single keys can be judged on their own.
    entry->clear();
    QTest::keyClicks(entry, "-");
    QCOMPARE(entry->text(), QStringLiteral("-"));
    QTest::keyClicks(entry, ".");
    // A refused key is dropped and the text before it stays.
    QCOMPARE(entry->text(), QStringLiteral("-")); // "-." is refused
    entry->clear();
    QTest::keyClicks(entry, "1.2.3");
    // Key by key: "1", "1." and "1.2" pass, the second point would make "1.2." and is dropped,
    // then "3" gives "1.23".
    QCOMPARE(entry->text(), QStringLiteral("1.23"));
    // The variable behind the entry has followed the accepted text, without Enter or a change of
    // focus.
    QCOMPARE(app.demo->rate.get(), QStringLiteral("1.23"));
    // The three validated entries of the axis tab share the rule.
    for (QLineEdit *limit : {app.demo->max_x_entry, app.demo->min_y_entry, app.demo->max_y_entry})
        QCOMPARE(limit->validator(), app.demo->vcmd);
}

// Looks entries up by label alone, so it checks that they exist and are enabled or not; their
// place in the menus is left to menuOrder.
void TestMainWindow::menuEntriesAtStart()
{
    AppFixture app;
    for (const MenuLine &line : menu_lines) {
        const QString label = label_of(line);
        if (label == QLatin1String("-"))
            continue;
        // QVERIFY2 leaves the test when the entry is missing, so the next line does not
        // dereference a null pointer.
        QVERIFY2(app.demo->menu_entry(label), qPrintable(label));
        QCOMPARE(app.demo->menu_entry(label)->isEnabled(), line.enabled);
    }
    // Submenu titles have no line of their own in menu_lines, so this one is checked by hand.
    QVERIFY(app.demo->menu_entry("Show Gridlines...")->isEnabled());
    QCOMPARE(app.demo->menu_entry("Both")->isChecked(), true);
    QCOMPARE(app.demo->menu_entry("Solid (-)")->isChecked(), true);
    QCOMPARE(app.demo->menu_entry("X Axis")->isChecked(), false);
    QStringList titles;
    for (QAction *menu : app.demo->menubar->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList{"File", "View", "Help"}));
}

// Comparing the complete lists makes an extra, missing, renamed or moved entry fail, separators
// included.
void TestMainWindow::menuOrder()
{
    AppFixture app;
    QStringList seen;
    list_menu(QString(), app.demo->menubar->actions(), seen);
    QStringList expected;
    for (const MenuLine &line : menu_lines)
        expected << QString::fromLatin1(line.path);
    QCOMPARE(seen, expected);
    // findChildren searches recursively, so submenus below the menu bar are covered as well.
    for (QMenu *menu : app.demo->menubar->findChildren<QMenu *>())
        QVERIFY(!menu->isTearOffEnabled());
}

// Pins the state other tests start from: autofill and auto save on, names read-only, range limits
// locked. A changed default that fails here may also turn the clicks of those tests around, since
// a click on a check box toggles it.
void TestMainWindow::controlsAtStart()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QCOMPARE(d.sav_start_button->text(), QStringLiteral("  Start Collecting Data  "));
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(!d.sav_stop_button->isEnabled());
    QVERIFY(!d.max_y_range_button->isEnabled());
    QCOMPARE(d.max_y_range_button->text(), QStringLiteral(" Update Range "));
    QCOMPARE(state_of(d.sav_directory_entry), ControlState::ReadOnly);
    QCOMPARE(d.sav_directory_entry->text(), d.initial_dir);
    QCOMPARE(state_of(d.sav_file_entry), ControlState::ReadOnly);
    QCOMPARE(d.sav_file_entry->text(), QStringLiteral("PTS_Data"));
    QCOMPARE(state_of(d.rate_entry), ControlState::Normal);
    QCOMPARE(d.rate_entry->text(), QStringLiteral("0.25"));
    QVERIFY(d.autofill_rb->isChecked());
    QVERIFY(d.auto_save_cb->isChecked());
    for (int k = 0; k < 4; ++k) {
        // Channels count from 0 in the lists and from 1 on screen: index 0 shows "PTS 1".
        QCOMPARE(d.name_entries()[k]->text(), QStringLiteral("PTS %1").arg(k + 1));
        QCOMPARE(state_of(d.name_entries()[k]), ControlState::ReadOnly);
        QCOMPARE(d.readout_entries()[k]->text(), QStringLiteral("0.0"));
        QVERIFY(d.activate_buttons()[k]->isChecked());
    }
    for (QLineEdit *entry : {d.max_x_entry, d.min_y_entry, d.max_y_entry})
        QCOMPARE(state_of(entry), ControlState::ReadOnly);
    // Compared as text, so the form counts too: "60" without decimals, the Y limits with one.
    QCOMPARE((QStringList{d.max_x_entry->text(), d.min_y_entry->text(), d.max_y_entry->text()}),
             (QStringList{"60", "90.0", "200.0"}));
    QCOMPARE(d.options_notebook->tabText(0), QStringLiteral("   Axis   "));
    QCOMPARE(d.options_notebook->tabText(1), QStringLiteral("   Curves   "));
    QCOMPARE(d.split_cb->text(), QStringLiteral(" Split Curves"));
    QCOMPARE(d.marker_combo->currentText(), QStringLiteral("None"));
    QCOMPARE(d.style_combo->currentText(), QStringLiteral("Solid"));
    QVERIFY(!d.marker_combo->isEditable());
    QVERIFY(!d.style_combo->isEditable());
    QCOMPARE(d.pix3_color_cb->text(), QStringLiteral("Pixel 3 Color"));
    QVERIFY(d.pix3_color_cb->styleSheet().contains(MAGENTA));
    // Through QWidget the call is public whatever access the plot class gives its override, and
    // being virtual it still reaches that override.
    QCOMPARE(static_cast<QWidget *>(d.fig)->sizeHint(), QSize(1000, 500));
    // U+2126 is the ohm sign, a different character from the Greek capital omega U+03A9; the
    // comparison would fail on the look-alike.
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QString::fromUtf8("Resistance (\u2126)"));
    QCOMPARE(d.sub_fig->axis(QCPAxis::atBottom)->label(), QStringLiteral("Time (s)"));
    QVERIFY(d.sub_fig->axis(QCPAxis::atBottom)->grid()->visible());
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->grid()->pen().style(), Qt::SolidLine);
}

// Two decimals are written at both ends of the slider, so the lowest rate reads "0.10" and not
// "0.1". triggerAction moves the slider the way a user's action does, and both the variable and
// the entry have to follow.
void TestMainWindow::rateSliderWritesTwoDecimals()
{
    AppFixture app;
    QSlider *slider = app.demo->rate_slider;
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(app.demo->rate.get(), QStringLiteral("0.10"));
    QCOMPARE(app.demo->rate_entry->text(), QStringLiteral("0.10"));
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(app.demo->rate.get(), QStringLiteral("300.00"));
}

void TestMainWindow::rateEntryMovesTheSlider()
{
    AppFixture app;
    QLineEdit *entry = app.demo->rate_entry;
    // With the start text selected, the first key replaces it instead of adding to "0.25".
    entry->selectAll();
    QTest::keyClicks(entry, "2.5");
    // The slider counts in hundredths: 2.5 becomes 250.
    QCOMPARE(app.demo->rate_slider->value(), 250);
    // Entry and slider drive each other. If the slider's move were written back here, the text
    // would turn into "2.50" under the user's cursor.
    QCOMPARE(entry->text(), QStringLiteral("2.5")); // the typed text stays as typed
}

// All four combinations of the two settings. The expected states differ only with "custom": auto
// save must not lock the file name, the directory button or the mode buttons.
void TestMainWindow::autoSaveAndFileNameMode_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<ControlState>("fileName");
    QTest::addColumn<ControlState>("others");
    QTest::newRow("custom, auto save on")
        << true << true << ControlState::Normal << ControlState::Normal;
    QTest::newRow("custom, auto save off")
        << true << false << ControlState::Normal << ControlState::Normal;
    QTest::newRow("autofill, on") << false << true << ControlState::ReadOnly
                                  << ControlState::Normal;
    QTest::newRow("autofill, off")
        << false << false << ControlState::ReadOnly << ControlState::Normal;
}

void TestMainWindow::autoSaveAndFileNameMode()
{
    QFETCH(bool, custom);
    QFETCH(bool, autoSave);
    AppFixture app;
    UsbDemo &d = *app.demo;
    (custom ? d.custom_rb : d.autofill_rb)->click();
    // The mode is kept as the text "True" or "False", not as a bool or number. Clicking the
    // autofill button while it is already chosen leaves it chosen.
    QCOMPARE(d._autofill.get(), custom ? QStringLiteral("False") : QStringLiteral("True"));
    // Auto save is on at start, so one click turns it off and a second one turns it on again. Both
    // kinds of row thus go through a real change.
    d.auto_save_cb->click(); // off
    if (autoSave)
        d.auto_save_cb->click(); // and on again
    QCOMPARE(d.auto_save.get(), autoSave ? 1 : 0);
    QTEST(state_of(d.sav_file_entry), "fileName");
    for (QWidget *w :
         std::initializer_list<QWidget *>{d.sav_directory_button, d.custom_rb, d.autofill_rb})
        QTEST(state_of(w), "others");
}

void TestMainWindow::editNames()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.edit_names_cb->click();
    QCOMPARE(d.edit_names.get(), 1);
    for (QLineEdit *name : d.name_entries())
        QCOMPARE(state_of(name), ControlState::Normal);
    // Clears a name while editing is allowed, to see what locking the entries does with an empty
    // one.
    d.pix_2_label->clear();
    d.edit_names_cb->click();
    for (QLineEdit *name : d.name_entries())
        QCOMPARE(state_of(name), ControlState::ReadOnly);
    // An empty name is kept; locking doesn't bring back the default "PTS 2".
    QCOMPARE(d.pix_2_label->text(), QString()); // the text stays as it was left
}

void TestMainWindow::selectDirectory()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    const QString start = d.initial_dir;
    // No directory has been queued yet, so the scripted dialog answers as if cancelled, and both
    // the variable and the entry must keep the old path.
    d.sav_directory_button->click(); // cancelled
    QCOMPARE(d.sav_directory.get(), start);
    QCOMPARE(d.sav_directory_entry->text(), start);

    app.dialogs->directories.enqueue(QStringLiteral("/tmp"));
    d.sav_directory_button->click();
    QCOMPARE(d.sav_directory_entry->text(), QStringLiteral("/tmp"));
    QCOMPARE(d.initial_dir, QStringLiteral("/tmp"));
    // Each dialog records where it was opened. The second start equals the first because the
    // cancelled dialog left initial_dir alone; only the accepted choice moved it, after that
    // dialog had opened.
    QCOMPARE(app.dialogs->directoryStarts, (QStringList{start, start}));
}

// The flag is shared by all popups rather than counted: showing one sets it, and dismissing any
// one clears it. Two different texts are used because identical ones would share a window.
void TestMainWindow::twoPopupsOneDismiss()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.error_popup(COMMUNICATION_FAILED);
    d.error_popup(ROLLING_WINDOW_TOO_SHORT);
    QVERIFY(d.error);
    const QList<ErrorPopupWindow *> shown = app.window.findChildren<ErrorPopupWindow *>();
    QCOMPARE(shown.size(), 2);
    QVERIFY(!shown[0]->isModal());
    QCOMPARE(shown[0]->dismissButton()->text(), QStringLiteral("Dismiss"));
    shown[0]->dismissButton()->click();
    QVERIFY(!d.error); // although the other popup still shows
    // Without this the dismissed popup could still be counted, giving 2.
    flushDeletes();
    QCOMPARE(app.window.findChildren<ErrorPopupWindow *>().size(), 1);
}

// Closing the window by its own control must have the same effect on the flag as the Dismiss
// button, or the error state would outlast the popup.
void TestMainWindow::closeControlClearsTheFlag()
{
    AppFixture app;
    app.demo->error_popup(COMMUNICATION_FAILED);
    ErrorPopupWindow *popup = app.window.findChild<ErrorPopupWindow *>();
    QVERIFY(popup->close());
    QVERIFY(!app.demo->error);
}

void TestMainWindow::popupMessageAreaIsOneLine()
{
    AppFixture app;
    const QString message = DEVICE_NOT_DETECTED.message;
    app.demo->error_popup(DEVICE_CONNECTION_ERROR, message);
    ErrorPopupWindow *popup = app.window.findChild<ErrorPopupWindow *>();
    QPlainTextEdit *area = popup->messageArea();
    QCOMPARE(area->toPlainText(), message);
    QVERIFY(area->isReadOnly());
    const QFontMetrics metrics(area->font());
    // The limit is two text lines plus the scaled padding above and below and 4 pixels. It is
    // built from the area's own font, so it holds at different font sizes and scales.
    QVERIFY(area->height() < 2 * metrics.lineSpacing() + 2 * app.demo->scale_pady(10) + 4);
    // The whole message fits across the area, so it needs no wrapping.
    QVERIFY(area->width() >= metrics.horizontalAdvance(message));
    // Equal minimum and maximum sizes are what fixes the window's size.
    QCOMPARE(popup->minimumSize(), popup->maximumSize()); // not resizable
}

void TestMainWindow::longRefusalWrapsWithinTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1280 x 720") << QSize(1280, 720);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

// Provokes a real refusal whose message is too long for one line, then checks the popup's width
// against the screen and the text layout inside it against the visible area.
void TestMainWindow::longRefusalWrapsWithinTheScreen()
{
    QFETCH(QSize, screen);
    AppFixture app({fixed_counts()}, screen);
    QVERIFY(show_window(app.window, screen));
    // Open Data refuses a file with a long name for a long reason.
    const QString name = QStringLiteral("inlet-left-sonde-alpha-overnight-soak-at-0.1-s-"
                                        "after-the-firmware-update-second-attempt.csv");
    QFile file(app.settingsDir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("name,value\r\nx,1\r\n");
    // Closing flushes the buffered text to disk before the program opens the same file.
    file.close();
    QVERIFY(!open_and_wait(*app.demo, file.fileName()));
    ErrorPopupWindow *popup = app.window.findChild<ErrorPopupWindow *>();
    // Tests the pointer before using it, and leaves the test if no popup came up.
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->windowTitle(), OPEN_DATA_ERROR);
    QCOMPARE(popup->dismissButton()->text(), QStringLiteral("Dismiss"));
    // The message begins with the bare file name, although the file was opened by its full path.
    QVERIFY(popup->message().startsWith(name + QStringLiteral(", line 1: the header is neither")));
    // Integer arithmetic: at most 853 pixels on the 1280 wide screen and 1280 on the 1920 wide
    // one.
    QVERIFY2(popup->width() <= screen.width() * 2 / 3, qPrintable(QString::number(popup->width())));
    QCOMPARE(popup->minimumSize(), popup->maximumSize()); // not resizable

    // Wrapped, and every line of it in sight: none runs past the area's edge or below its foot.
    QPlainTextEdit *area = popup->messageArea();
    const QTextBlock block = area->document()->firstBlock();
    // A plain text document lays out its blocks on demand. Asking for the layout here makes the
    // line count below valid even if the block has not been painted yet.
    qobject_cast<QPlainTextDocumentLayout *>(area->document()->documentLayout())
        ->ensureBlockLayout(block);
    const QTextLayout *layout = block.layout();
    QVERIFY(layout->lineCount() >= 2);
    // The first block holds the entire message, so checking the lines of this one block covers all
    // the text.
    QCOMPARE(block.text(), popup->message());
    const QRect shown = area->viewport()->rect();
    for (int i = 0; i < layout->lineCount(); ++i)
        QVERIFY(layout->lineAt(i).naturalTextWidth() <= shown.width());
    // Total line height against the visible height: a message that needed scrolling would fail
    // here.
    QVERIFY(layout->lineCount() * QFontMetrics(area->font()).lineSpacing() <= shown.height());
}

// Lets PopupText travel as a test data column. It has to stand at global scope, ahead of the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(PopupText)

void TestMainWindow::popupTexts_data()
{
    // The popups' own words, blanks and full stops included; every caller shows them from here.
    QTest::addColumn<PopupText>("popup");
    // Title and message are written out again as literals beside the constant, so an accidental
    // edit of a constant shows up as a difference.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("device not detected") << DEVICE_NOT_DETECTED << "Device Connection Error"
                                         << "Cannot connect to device. Device not detected.";
    QTest::newRow("communication") << COMMUNICATION_FAILED << "Error"
                                   << "Error communicating with device.";
    QTest::newRow("no active PTS") << NO_ACTIVE_PTS << "Active PTS Error"
                                   << "Please select a PTS to evaluate.";
    QTest::newRow("measurement") << MEASUREMENT_FAILED << "Data Collection Error"
                                 << "Unexpected error when taking measurement.";
    QTest::newRow("equal Y limits") << Y_RANGE_EQUAL << "Custom Y-Range Error"
                                    << "Y-Axis range values cannot be equal.";
    QTest::newRow("reversed Y limits") << Y_RANGE_REVERSED << "Custom Y-Range Error"
                                       << "Minimum Y-Axis value must be less than Maximum.";
    QTest::newRow("rolling window")
        << ROLLING_WINDOW_TOO_SHORT << "Value Error"
        << "Max rolling window time must be greater than the data rate.";
    QTest::newRow("permissions") << DIRECTORY_NOT_WRITABLE << "Permissions Error"
                                 << "Write permissions denied in selected directory.";
    QTest::newRow("file name") << INVALID_FILE_NAME << "File Name Error"
                               << "Invalid character in file name.";
    // Titles whose message names a file or a reason.
    for (const auto &[title, text] : {std::pair{AUTO_SAVE_ERROR, "Auto Save Error"},
                                      std::pair{SAVE_DATA_ERROR, "Save Data Error"},
                                      std::pair{SAVE_FIGURE_ERROR, "Save Figure Error"},
                                      std::pair{OPEN_DATA_ERROR, "Open Data Error"}})
        QTest::newRow(text) << PopupText{title, {}} << text << "";
}

// Compares the constants directly and opens no window. For the rows that carry only a title, the
// expected message is empty.
void TestMainWindow::popupTexts()
{
    QFETCH(PopupText, popup);
    QTEST(popup.title, "title");
    QTEST(popup.message, "message");
}

// Popups merge only if title and message both match; a difference in either one gives a second
// window.
void TestMainWindow::identicalPopupsMerge_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("windows");
    QTest::newRow("the same failure again")
        << MEASUREMENT_FAILED.title << MEASUREMENT_FAILED.message << 1;
    QTest::newRow("another message")
        << MEASUREMENT_FAILED.title << DEVICE_NOT_DETECTED.message << 2;
    QTest::newRow("another title") << ERROR_TITLE << MEASUREMENT_FAILED.message << 2;
}

void TestMainWindow::identicalPopupsMerge()
{
    QFETCH(QString, title);
    QFETCH(QString, message);
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.error_popup(MEASUREMENT_FAILED);
    d.error_popup(title, message);
    // The first popup is still open at this point, so the count tells whether the second call
    // reused it.
    QTEST(int(popup_titles(app.window).size()), "windows");
    QVERIFY(d.error);

    // Once dismissed, the same failure opens a window again.
    for (ErrorPopupWindow *popup : app.window.findChildren<ErrorPopupWindow *>())
        popup->dismissButton()->click();
    // The dismissed windows must be gone before the next call, so that the count after it shows
    // just the newly opened one.
    flushDeletes();
    QVERIFY(!d.error);
    d.error_popup(title, message);
    QCOMPARE(popup_titles(app.window), QStringList{title});
}

// Each axis has two check boxes that act as an exclusive pair. The test switches each pair away
// from its start mode and back, then clicks the mode already in force.
void TestMainWindow::rangeModesClicked()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    const QList<QWidget *> limits{d.min_y_entry, d.max_y_entry};

    click_box(d.max_y_range_cb);
    QVERIFY(d.max_y_range_button->isEnabled());
    for (QWidget *limit : limits)
        QCOMPARE(state_of(limit), ControlState::Normal);
    // Going back to the automatic range must undo everything the custom one unlocked: the other
    // box, the update button and both limits.
    click_box(d.auto_y_range_cb);
    QCOMPARE(d.auto_y_range.get(), 1);
    QCOMPARE(d.max_y_range.get(), 0);
    QVERIFY(d.auto_y_range_cb->isChecked());
    QVERIFY(!d.max_y_range_cb->isChecked());
    QVERIFY(!d.max_y_range_button->isEnabled());
    for (QWidget *limit : limits)
        QCOMPARE(state_of(limit), ControlState::ReadOnly);
    // A plain check box would untick on this click and leave the axis without a mode, so the
    // variable and the visible tick are both checked.
    click_box(d.auto_y_range_cb); // the mode in force stays chosen
    QCOMPARE(d.auto_y_range.get(), 1);
    QVERIFY(d.auto_y_range_cb->isChecked());

    click_box(d.max_x_range_cb);
    QCOMPARE(d.cont_x_range.get(), 0);
    QCOMPARE(state_of(d.max_x_entry), ControlState::Normal);
    // Same rule for the X axis: the continuous range unticks the fixed one and locks its limit
    // again.
    click_box(d.cont_x_range_cb);
    QCOMPARE(d.cont_x_range.get(), 1);
    QCOMPARE(d.max_x_range.get(), 0);
    QVERIFY(d.cont_x_range_cb->isChecked());
    QVERIFY(!d.max_x_range_cb->isChecked());
    QCOMPARE(state_of(d.max_x_entry), ControlState::ReadOnly);
    click_box(d.cont_x_range_cb);
    QCOMPARE(d.cont_x_range.get(), 1);
    QVERIFY(d.cont_x_range_cb->isChecked());
}

void TestMainWindow::gridMenuKeepsMarksExclusive()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    // Solid is marked at start, so this shows the old mark going off, the new one coming on and
    // the plot's pen following.
    d.menu_entry("Dashed (--)")->trigger();
    QCOMPARE(d.grid_line, QStringLiteral("dashed"));
    QCOMPARE(d.grid_solid.get(), 0);
    QCOMPARE(d.grid_dashed.get(), 1);
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->grid()->pen().style(), Qt::DashLine);

    d.menu_entry("Y Axis")->trigger();
    QCOMPARE(d.grid_view, QStringLiteral("y"));
    // "Both" was marked at start and has to give way. Only the left axis keeps its grid, since
    // that grid's lines mark the Y values.
    QCOMPARE(d.view_both.get(), 0);
    QVERIFY(!d.sub_fig->axis(QCPAxis::atBottom)->grid()->visible());
    QVERIFY(d.sub_fig->axis(QCPAxis::atLeft)->grid()->visible());

    // Triggering a checkable action flips its mark, so a second choice of the same entry would
    // clear it if the handler did not set it again.
    d.menu_entry("Y Axis")->trigger(); // choosing the marked entry keeps its mark
    QCOMPARE(d.view_y.get(), 1);

    d.menu_entry("None")->trigger();
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->grid()->pen().style(), Qt::NoPen);
    // Style and axis choice are independent: hiding the lines leaves "y" selected for when a style
    // is chosen again.
    QCOMPARE(d.grid_view, QStringLiteral("y"));

    // With no channel ticked nothing changes but the chosen entry's own mark.
    for (QCheckBox *activate : d.activate_buttons())
        activate->setChecked(false);
    // The action ticks itself, but with no active channel the handler doesn't clear the other
    // marks or change the view. X and Y are therefore both marked while grid_view stays "y".
    d.menu_entry("X Axis")->trigger();
    QCOMPARE(d.view_x.get(), 1);
    QCOMPARE(d.view_y.get(), 1);
    QCOMPARE(d.grid_view, QStringLiteral("y"));
}

void TestMainWindow::accessibleNames()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QCOMPARE(d.pix_1_set->accessibleName(), QStringLiteral("Activate PTS 1"));
    QCOMPARE(d.pix_4_actual->accessibleName(), QStringLiteral("PTS 4 reading"));
    // Walks all widgets below the window, so a control added later is checked without being listed
    // here.
    for (QWidget *w : app.window.findChildren<QWidget *>()) {
        // Entries, sliders and combo boxes have no caption of their own, so a screen reader
        // depends on the accessible name. The class name is printed to help find the one without
        // it.
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QSlider *>(w) ||
            qobject_cast<QComboBox *>(w))
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
        // A check box may rely on its visible text instead; only one with neither fails.
        if (auto *box = qobject_cast<QCheckBox *>(w))
            QVERIFY(!box->text().isEmpty() || !box->accessibleName().isEmpty());
    }
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
