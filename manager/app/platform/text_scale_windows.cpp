#include "Platform.h"

#include <windows.h>

// Windows keeps the person's "Make text bigger" choice (Settings > Accessibility >
// Text size) as a percentage in the registry, and the high-contrast theme behind
// SystemParametersInfo.
namespace platform
{
    DesktopLook desktopLook()
    {
        DesktopLook look;
        DWORD percent = 0, size = sizeof (percent);

        if (RegGetValueW (HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                          RRF_RT_REG_DWORD, nullptr, &percent, &size) == ERROR_SUCCESS
            && percent >= 100 && percent <= 225)
            look.textScale = percent / 100.0;

        HIGHCONTRASTW contrast {};
        contrast.cbSize = sizeof (contrast);

        if (SystemParametersInfoW (SPI_GETHIGHCONTRAST, sizeof (contrast), &contrast, 0))
            look.highContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;

        return look;
    }
}
