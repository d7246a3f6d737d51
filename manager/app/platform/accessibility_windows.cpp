#include "Platform.h"

// On Windows JUCE offers the window to UI Automation itself; there is no bus to join.
namespace platform
{
    struct AccessibleWindow::Impl {};

    AccessibleWindow::AccessibleWindow (const juce::String&, const juce::String&) {}
    AccessibleWindow::~AccessibleWindow() = default;

    void AccessibleWindow::embed (const juce::String&) {}
    void AccessibleWindow::setActive (bool) {}
    void AccessibleWindow::setBounds (juce::Rectangle<int>) {}

    juce::String embeddedAccessibleId (unsigned long) { return {}; }
}
