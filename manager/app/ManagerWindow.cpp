#include "ManagerWindow.h"
#include "ManagerView.h"

#include <cmath>

static const juce::Colour backgroundColour (0xff0f0f10);

juce::Rectangle<int> viewSizeForUserArea (std::optional<juce::Rectangle<int>> userArea)
{
    auto scale = 1.0;

    if (userArea.has_value())
    {
        scale = juce::jmin ((userArea->getHeight() - 64) / 762.0, (userArea->getWidth() - 24) / 1280.0);
        scale = juce::jlimit (0.6, 1.0, scale);
    }

    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return { (int) std::nearbyint (1280.0 * scale), (int) std::nearbyint (762.0 * scale) };
}

static std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}

ManagerWindow::ManagerWindow()
    : DocumentWindow ("Kestrune Access", backgroundColour,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);

    auto view = std::make_unique<ManagerView>();
    auto size = viewSizeForUserArea (primaryUserArea());
    view->setSize (size.getWidth(), size.getHeight());
    setContentOwned (view.release(), true);

    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());

    setIcon (windowIcon());
    setVisible (true);
}

void ManagerWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ManagerWindow::comeToFront()
{
    if (isMinimised())
        setMinimised (false);

    setVisible (true);
    toFront (true);
}
