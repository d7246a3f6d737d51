#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kestrune
{

struct MailSettings
{
    std::string smtpUrl;   // smtp://host:port or smtps://host:port; empty: development delivery
    std::string from = "no-reply@kestrune.test";
    std::string outboxDir; // development delivery: one file per mail
};

/** Sends the six-digit code mails from a worker thread, so that a request
    answers in the same time whether or not a mail goes out. With an SMTP
    relay the mail goes there (libcurl); without one it is written to the
    console and, as one file per mail, to the outbox folder. */
class Mailer
{
public:
    explicit Mailer (MailSettings settings);
    ~Mailer();

    void sendCode (const std::string& to, const std::string& code, const std::string& language);

    /** Blocks until every queued mail has been handled. */
    void waitIdle();

    /** Mails the relay refused or that could not be written. */
    int failures() const;

private:
    struct Mail
    {
        std::string to, subject, text;
    };

    void run();
    std::string deliver (const Mail& mail);
    std::string deliverSmtp (const Mail& mail);
    std::string deliverLocally (const Mail& mail);

    MailSettings settings;
    mutable std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<Mail> queue;
    bool busy = false, stopping = false;
    int failed = 0;
    std::thread worker;
};

} // namespace kestrune
