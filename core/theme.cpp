// The application theme: its base style and its style sheet.
#include "theme.h"

#include "constants.h"

// Supplies the name of the platform's base style and the text of one style sheet for the whole
// application. The sheet is a template: its rules name the shared colours by the marks @LB@, @P@
// and @D@, and applicationStyleSheet puts the real values in once the text is whole. Colours
// written out in the rules, such as those for hover and selection, are not touched by that step
// and have to be changed where they stand.
QString baseStyleName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windowsvista");
#else
    return QStringLiteral("Fusion");
#endif
}

// The order of the rules matters: where two equally specific ones match, Qt applies the later. A
// button held down under the pointer is both hovered and pressed, and shows the pressed colour
// because that rule comes second. The group box's top margin makes the room its title is drawn in.
// The slider handle's margin of -5px lets it reach 5px above and below the 6px groove, 16px in
// all; without it the handle would be confined to the groove.
QString applicationStyleSheet()
{
    // Widgets that keep their own colours (colour swatches, toolbar, popup text) set their own
    // style sheet, which takes precedence over these rules.
    QString sheet = QStringLiteral(R"(
QMainWindow, QDialog { background: @LB@; }
QGroupBox {
    background: @LB@; border: 3px ridge @P@; margin-top: 1.1em; padding-top: 2px;
    font: bold 10pt "Calibri";
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px;
    color: @P@; background: @LB@;
}
QLabel { color: @P@; background: @LB@; font: 10pt "Calibri"; padding: 3px; }
QRadioButton { color: @P@; background: @LB@; font: 10pt "Calibri"; }
QPushButton {
    color: @P@; background: @LB@; font: 10pt "Calibri";
    border: 1px solid @P@; border-radius: 2px; padding: 3px 4px;
}
QPushButton:hover { background: #dde6f0; }
QPushButton:pressed { background: #b8c8dc; }
QPushButton:disabled { color: @D@; border-color: @D@; }
QTabWidget::pane { background: @LB@; border: 1px solid @P@; }
QTabBar::tab {
    color: @P@; background: @LB@; font: 10pt "Calibri"; padding: 3px 6px;
    border: 1px solid @P@;
}
QTabBar::tab:selected { background: #e6edf5; font: bold 10pt "Calibri"; }
QCheckBox { color: @P@; background: @LB@; font: 10pt "Calibri"; }
QCheckBox:disabled, QRadioButton:disabled { color: @D@; }
QComboBox {
    color: @P@; background: @LB@; font: 10pt "Calibri"; border: 1px solid @P@;
    selection-color: @P@; selection-background-color: @LB@; padding: 1px 4px;
}
QComboBox QAbstractItemView {
    color: @P@; background: @LB@; selection-color: @LB@; selection-background-color: @P@;
}
QLineEdit {
    color: @P@; background: @LB@; font: 10pt "Calibri"; border: 1px solid #9fb2c8;
    selection-color: @P@; selection-background-color: #b8c8dc;
}
QLineEdit:read-only { border: 1px solid transparent; }
QLineEdit:disabled { color: @D@; }
QSlider { background: @LB@; }
QSlider::groove:horizontal { height: 6px; background: #ffffff; border: 1px solid @P@; }
QSlider::handle:horizontal {
    width: 14px; margin: -5px 0; background: @LB@; border: 1px solid @P@;
}
QSlider::handle:horizontal:hover, QSlider::handle:horizontal:pressed { background: @P@; }
QSlider::groove:horizontal:disabled { background: @LB@; border-color: @D@; }
QSlider::handle:horizontal:disabled { background: @LB@; border-color: @D@; }
QMenuBar { background: @LB@; color: @P@; }
QMenuBar::item:selected { background: #b8c8dc; }
)");
    // The @ on both sides keeps the marks distinct, @P@ not being part of @LB@, so the
    // replacements can run in any order. A new mark needs a replacement here as well, or it
    // reaches the style sheet parser as it stands.
    sheet.replace(QStringLiteral("@LB@"), LIGHT_BLUE);
    sheet.replace(QStringLiteral("@P@"), PANTONE541);
    // Every control that does not respond is drawn in this grey, whatever its kind.
    sheet.replace(QStringLiteral("@D@"), QStringLiteral("#8a9bb0"));
    return sheet;
}
