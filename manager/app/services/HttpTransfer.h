#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One HTTP GET through libcurl that hands the body to a sink as it arrives,
    notices a stalled connection and can be stopped from its own thread. */
struct TransferRequest
{
    juce::String address;
    juce::StringArray headers;          // whole lines, "Name: value"
    int connectTimeoutMs = 20000;
    int stallTimeoutMs = 15000;         // once connected: no byte for this long ends the transfer
    int slowestBytesPerSecond = 0;      // once connected: fewer bytes than this a second, over
    int slowWindowMs = 30000;           // a whole window this long, end it as stalled too (0: never)
    int redirects = 4;
    std::function<bool()> shouldStop;   // asked about ten times a second
};

/** The final response (after the redirects followed); header names in lower case,
    duplicates joined with ",". */
struct TransferResponse
{
    int status = 0;
    juce::StringPairArray headers { false };
    juce::int64 contentLength = -1;     // -1 when none was announced
};

/** Receives one transfer: begin once the final response stands (before its
    first byte, or at its end when it has no body), then every piece. Answering
    false from either ends the transfer. */
struct TransferSink
{
    virtual ~TransferSink() = default;
    virtual bool begin (const TransferResponse& response) = 0;
    virtual bool write (const void* data, size_t size) = 0;
};

enum class TransferEnd
{
    complete,   // the body ended as the server meant it to
    refused,    // the sink answered false
    noAnswer,   // no response: no connection, a failed name lookup or secure connection, a connect time-out
    cut,        // the connection broke during the response
    stalled,    // nothing arrived for the stall time-out, or too little for the slow window
    tooManyRedirects,   // still redirected after the redirects allowed (a loop, most often)
    stopped     // shouldStop answered true
};

/** Runs the transfer on the calling thread; safe on several threads at once. */
TransferEnd runTransfer (const TransferRequest& request, TransferSink& sink, TransferResponse& response);

/** Starts making ready what transfers need (on Linux, loading libcurl), on a
    thread of its own, so that a first request made soon after finds it done.
    Returns at once; a transfer never waits for more than the loading itself. */
void prepareTransfers();
