#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** The view's size for a primary display's user area (none: no display known):
    1280 x 762 scaled by the smaller fit, clamped to 0.6 .. 1. */
juce::Rectangle<int> viewSizeForUserArea (std::optional<juce::Rectangle<int>> userArea);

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
