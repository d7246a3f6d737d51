#include "Platform.h"

// The window is told of a changed text size or contrast by WM_SETTINGCHANGE,
// which the program does not follow yet: the look is read at start-up.
namespace platform
{
    std::unique_ptr<DesktopLookWatch> watchDesktopLook (std::function<void (DesktopLook)>)
    {
        return nullptr;
    }
}
