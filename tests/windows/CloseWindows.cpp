// close-windows IMAGE: posts WM_CLOSE to every top-level window of the running
// processes whose program file is IMAGE (such as kestrune-access.exe), the
// hidden ones first and the visible ones last, as another program that closes
// this one may (taskkill without /f posts to them all, in whatever order it
// finds them). Prints how many windows it asked; exits 1 when none.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <vector>

namespace
{
    struct Found
    {
        std::set<DWORD> processes;
        std::vector<HWND> hidden, visible;
    };

    BOOL CALLBACK collect (HWND window, LPARAM context)
    {
        auto& found = *reinterpret_cast<Found*> (context);
        DWORD process = 0;
        GetWindowThreadProcessId (window, &process);

        if (found.processes.count (process) != 0)
            (IsWindowVisible (window) ? found.visible : found.hidden).push_back (window);

        return TRUE;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: close-windows IMAGE\n");
        return 2;
    }

    wchar_t image[MAX_PATH] {};
    MultiByteToWideChar (CP_UTF8, 0, argv[1], -1, image, MAX_PATH);

    Found found;
    auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry { sizeof (entry) };

    for (auto more = Process32FirstW (snapshot, &entry); more; more = Process32NextW (snapshot, &entry))
        if (lstrcmpiW (entry.szExeFile, image) == 0)
            found.processes.insert (entry.th32ProcessID);

    CloseHandle (snapshot);
    EnumWindows (collect, reinterpret_cast<LPARAM> (&found));

    for (auto* list : { &found.hidden, &found.visible })
        for (auto window : *list)
            PostMessageW (window, WM_CLOSE, 0, 0);

    std::printf ("%u hidden, %u visible\n", (unsigned) found.hidden.size(), (unsigned) found.visible.size());
    return found.hidden.empty() && found.visible.empty() ? 1 : 0;
}
