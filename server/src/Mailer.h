#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Store.h"

namespace kestrune
{

struct MailSettings
{
    std::string smtpUrl;   // smtp://host:port or smtps://host:port; empty: development delivery
    std::string from = "no-reply@kestrune.test";
    std::string outboxDir; // development delivery: one file per mail
};

/** Sends the code mails kept in the store's outbox, from a worker thread, so
    that a request answers in the same time whether or not a mail goes out.
    With an SMTP relay the mail goes there (libcurl); without one it is
    written to the console and, as one file per mail, to the outbox folder.
    A mail not sent stays in the outbox and is tried again. */
class Mailer
{
public:
    Mailer (MailSettings settings, Store& store);
    ~Mailer();

    /** A mail is waiting. Mails of other instances are found within a second anyway. */
    void wake();

    /** Blocks until every mail waiting now has been handled. */
    void waitIdle();

    /** Mails the relay refused or that could not be written. */
    int failures() const;

private:
    struct Mail
    {
        std::string to, subject, text;
    };

    static Mail compose (const OutgoingMail& outgoing);
    void run();
    std::string deliver (const Mail& mail);
    std::string deliverSmtp (const Mail& mail);
    std::string deliverLocally (const Mail& mail);

    MailSettings settings;
    Store& store;
    mutable std::mutex lock;
    std::condition_variable wakeUp, idle;
    std::uint64_t requested = 0, handled = 0;
    bool stopping = false;
    bool released = false;   // worker thread only
    int failed = 0;
    std::thread worker;
};

} // namespace kestrune
