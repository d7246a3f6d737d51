// Times fileSha256 on a file: install-bench-sha FILE [ROUNDS]
// Prints the digest and the best throughput in MiB/s.
#include "services/Download.h"

#include <chrono>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    juce::File file (argv[1]);
    auto rounds = argc > 2 ? std::atoi (argv[2]) : 3;
    double best = 1e30;
    juce::String digest;

    for (int i = 0; i < rounds; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        digest = fileSha256 (file);
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::cout << digest << " " << (double) file.getSize() / (1024.0 * 1024.0) / best << " MiB/s" << std::endl;
    return 0;
}
