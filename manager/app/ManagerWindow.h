#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "platform/Platform.h"


/** The program's icon in 16, 32, 48 and 256 pixels; linked into the program
    itself, with the icon data. */
juce::Array<juce::Image> windowIcons();

/** The fixed-size main window; its whole content is the main view. */
class ManagerWindow final : public juce::DocumentWindow
{
public:
    ManagerWindow();

    void closeButtonPressed() override;

    /** Shows the window in front, with the keyboard focus. */
    void comeToFront();

private:
    int getDesktopWindowStyleFlags() const override;
    void activeWindowStatusChanged() override;
    void moved() override;
    void resized() override;

    platform::AccessibleWindow accessible { "kestrune-access", "Kestrune Access" };
};
