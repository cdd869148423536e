// Commands of the control panel itself: save directory, auto save, channel names, validation.
#include "usb_demo.h"

#include "bindings.h"
#include "board_watching.h"
#include "core/entry_text.h"
#include "dialogs.h"
#include "entry_validator.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

void UsbDemo::get_directory()
{
    sav_directory.set(dialogs_->chooseDirectory(window, initial_dir));
    if (sav_directory.get().isEmpty()) {
        sav_directory.set(initial_dir);
        return;
    }
    initial_dir = sav_directory.get();
    if (!collecting)
        set_state(sav_start_button, ControlState::Normal);
}

void UsbDemo::auto_save_swap()
{
    // During a run the directory and name controls stay locked with the rest of the run; a run
    // that began without a log gets its own log when Auto Save is turned on.
    if (collecting) {
        // A watched run is logged by the program that publishes it.
        if (board_watching->watching())
            return;
        if (auto_save.get() && !run_->has_log() && create_run_log(*run_, log_stamp_, run_names_))
            set_data_status(DataStatus::Kind::Log, file);
        run_->set_logging(auto_save.get());
        return;
    }
    disable_entries(auto_save, {sav_directory_button, sav_file_entry, custom_rb, autofill_rb});
    set_state(sav_file_entry, _autofill.get() == QLatin1String("False") ? ControlState::Normal
                                                                        : ControlState::ReadOnly);
}

void UsbDemo::name_config()
{
    for (QLineEdit *name : name_entries())
        set_state(name, edit_names.get() ? ControlState::Normal : ControlState::ReadOnly);
}

bool UsbDemo::validate_callback(const QString &P)
{
    return entry_text_acceptable(P);
}
