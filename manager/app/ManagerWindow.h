#pragma once

#include <juce_gui_extra/juce_gui_extra.h>


/** The program's icon; linked into the program itself, with the icon data. */
juce::Image windowIcon();

/** The fixed-size main window; its whole content is the main view. */
class ManagerWindow final : public juce::DocumentWindow
{
public:
    ManagerWindow();

    void closeButtonPressed() override;

    /** Shows the window in front, with the keyboard focus. */
    void comeToFront();
};
