/*
 * Delivers queued code mails from one worker thread, which takes them from the store, builds the
 * text and hands it to an SMTP relay or, without one, to the console and a folder. Callers and
 * worker share two counters under one mutex: wake() and waitIdle() raise the requested one, and
 * the worker sets the handled one to the value it read before its pass over the outbox. The mutex
 * is free while mails are taken and sent, so wake() does not wait for the network.
 */
#include "Mailer.h"
#include "Clock.h"
#include "Crypto.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune
{

namespace
{
    struct Upload
    {
        std::string data;
        std::size_t sent = 0;
    };

    // Called by curl repeatedly for the next piece; sent keeps the position between calls. Ten
    // bytes read through a four-byte buffer leave as 4, 4 and 2, and the 0 after them tells curl
    // that the mail is complete.
    std::size_t readUpload (char* buffer, std::size_t size, std::size_t count, void* user)
    {
        auto& upload = *static_cast<Upload*> (user);
        auto n = std::min (size * count, upload.data.size() - upload.sent);
        std::copy_n (upload.data.data() + upload.sent, n, buffer);
        upload.sent += n;
        return n;
    }

    // Header texts outside ASCII travel as RFC 2047 encoded words.
    std::string headerText (const std::string& text)
    {
        bool ascii = true;

        for (auto c : text)
            ascii = ascii && (unsigned char) c < 128;

        if (ascii)
            return text;

        // The length counts the closing zero byte, which the resize below removes: "é" is 2 bytes,
        // gets room for 5 and ends as the 4 characters w6k=.
        std::string encoded (sodium_base64_encoded_len (text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64 (encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*> (text.data()),
                           text.size(), sodium_base64_VARIANT_ORIGINAL);
        encoded.resize (std::strlen (encoded.c_str()));
        return "=?UTF-8?B?" + encoded + "?=";
    }

    // Over SMTP the header is encoded; the outbox copy keeps it readable.
    std::string messageText (const std::string& from, const std::string& to,
                             const std::string& subject, const std::string& text, bool forSmtp)
    {
        return "From: Kestrune Audio <" + from + ">\r\n"
               "To: <" + to + ">\r\n"
               "Subject: " + (forSmtp ? headerText (subject) : subject) + "\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n"
               "Content-Transfer-Encoding: 8bit\r\n"
               "\r\n" + text;
    }
}

Mailer::Mailer (MailSettings s, Store& st) : settings (std::move (s)), store (st)
{
    worker = std::thread ([this] { run(); });
}

Mailer::~Mailer()
{
    {
        // Set under the lock, so the change cannot fall between the worker's check of the flag and
        // its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wakeUp.notify_all();
    worker.join();
}

Mailer::Mail Mailer::compose (const OutgoingMail& outgoing)
{
    Mail mail;
    mail.to = outgoing.to;
    auto& code = outgoing.code;

    // Any language other than "pt" gets the English text. Both texts state the 10 minutes as fixed
    // words, matching the default codeLifetimeMs, so a new lifetime must be changed here too.
    if (outgoing.language == "pt")
    {
        mail.subject = "Seu código de acesso: " + code;
        mail.text = "Olá,\r\n\r\nO seu código para a Kestrune Access é " + code + ".\r\n"
                    "Ele vale por 10 minutos. Se você não pediu o código, ignore este e-mail.\r\n";
    }
    else
    {
        mail.subject = "Your sign-in code: " + code;
        mail.text = "Hello,\r\n\r\nYour Kestrune Access code is " + code + ".\r\n"
                    "It is valid for 10 minutes. If you did not ask for it, ignore this email.\r\n";
    }

    return mail;
}

void Mailer::wake()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        ++requested;
    }

    wakeUp.notify_all();
}

void Mailer::waitIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    // Takes a new number instead of waiting for the current one: with requested at 3 and pass 3
    // running, that pass may already have found the outbox empty, so the caller waits for pass 4.
    auto wanted = ++requested;
    wakeUp.notify_all();
    idle.wait (guard, [&] { return handled >= wanted || stopping; });
}

int Mailer::failures() const
{
    std::lock_guard<std::mutex> guard (lock);
    return failed;
}

void Mailer::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! stopping)
    {
        // Also goes on after a second without a request, which is how mails queued by other
        // instances and retries that have come due are found.
        wakeUp.wait_for (guard, std::chrono::seconds (1), [this] { return stopping || requested > handled; });

        if (stopping)
            break;

        // Read before the outbox is searched: a wake() during the pass makes requested larger than
        // pass, so the next wait returns at once.
        auto pass = requested;
        guard.unlock();

        // First the mails this instance held when it last ended are given
        // back, here rather than at start: contention on the outbox (or a
        // database away for a moment) delays them, and never the start itself.
        if (! released)
        {
            // Must come before this pass takes its first mail, since it frees everything claimed
            // under this instance's name, and that would include a mail being sent.
            auto error = store.releaseMails();
            released = error.empty();

            if (! released)
                std::fprintf (stderr, "the mails held before the restart wait for the next try: %s\n", error.c_str());
        }

        // Every mail waiting now, one after the other; one that fails waits
        // in the outbox for its next try.
        int failedNow = 0;

        for (int i = 0; i < 1000; ++i)
        {
            auto outgoing = store.takeMail();

            if (! outgoing.has_value())
                break;

            auto error = deliver (compose (*outgoing));

            if (error.empty())
            {
                store.mailSent (outgoing->id);
                continue;
            }

            std::fprintf (stderr, "mail to %s not sent (tried again later): %s\n", outgoing->to.c_str(), error.c_str());
            // Moves the next try 5 seconds ahead, so the loop turns to the other mails instead of
            // taking this one straight back.
            store.mailFailed (outgoing->id);
            ++failedNow;

            std::lock_guard<std::mutex> check (lock);

            if (stopping)
                break;
        }

        guard.lock();
        failed += failedNow;
        handled = std::max (handled, pass);
        idle.notify_all();
    }

    idle.notify_all();
}

std::string Mailer::deliver (const Mail& mail)
{
    return settings.smtpUrl.empty() ? deliverLocally (mail) : deliverSmtp (mail);
}

std::string Mailer::deliverSmtp (const Mail& mail)
{
    auto* curl = curl_easy_init();

    if (curl == nullptr)
        return "curl is not available";

    Upload upload { messageText (settings.from, mail.to, mail.subject, mail.text, true) };
    auto from = "<" + settings.from + ">";
    // curl does not copy the list or the upload object, so both must live until the transfer has
    // ended.
    curl_slist* recipients = curl_slist_append (nullptr, ("<" + mail.to + ">").c_str());

    curl_easy_setopt (curl, CURLOPT_URL, settings.smtpUrl.c_str());
    curl_easy_setopt (curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt (curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt (curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt (curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt (curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt (curl, CURLOPT_USE_SSL, (long) CURLUSESSL_TRY);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Kept below the 90 seconds for which takeMail() holds a mail; a longer transfer could overlap
    // with another instance sending the same mail.
    curl_easy_setopt (curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);

    auto result = curl_easy_perform (curl);
    curl_slist_free_all (recipients);
    curl_easy_cleanup (curl);

    if (result != CURLE_OK)
        return curl_easy_strerror (result);

    return {};
}

std::string Mailer::deliverLocally (const Mail& mail)
{
    // Development delivery: the person running the server reads the code here.
    std::fprintf (stderr, "mail to %s: %s\n", mail.to.c_str(), mail.subject.c_str());
    std::fflush (stderr);

    if (settings.outboxDir.empty())
        return {};

    std::error_code ec;
    std::filesystem::create_directories (settings.outboxDir, ec);
    ::chmod (settings.outboxDir.c_str(), 0700);

    // Written whole under a hidden name first: a full disk leaves no partial
    // mail, and the mail stays in the outbox for its next try.
    auto name = std::to_string (systemMillis()) + "-" + randomHex (4) + ".eml";
    auto path = (std::filesystem::path (settings.outboxDir) / name).string();
    auto partial = (std::filesystem::path (settings.outboxDir) / ("." + name + ".part")).string();
    int fd = ::open (partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return "cannot write " + path + ": " + std::strerror (errno);

    auto text = messageText (settings.from, mail.to, mail.subject, mail.text, false);
    bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    // close() stands first so that it runs after a failed write too; its own error also counts as
    // a failed delivery.
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (partial.c_str(), path.c_str()) == 0;

    if (! ok)
    {
        ::unlink (partial.c_str());
        return "cannot write " + path;
    }

    return {};
}

} // namespace kestrune
