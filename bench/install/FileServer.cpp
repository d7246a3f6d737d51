// A loopback file server for the install benchmark:
//   install-bench-server DIR
// answers GET /v1/download/<id>/linux with DIR/<id>.zip, its digest from
// DIR/<id>.sha256 in "x-sha256" and the publisher's signature of it (version
// 2.0.0) from DIR/<id>.sig in "x-signature", and prints "port N" once it listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

// Handles one connection from request to last body byte: reads the head, takes the id out of the
// request line, then sends either a 404 or the headers followed by the archive. The socket stays
// open on return, since the calling thread shuts it down and closes it.
static void answer (int socket, const std::string& folder)
{
    std::string head;
    char c;

    // Stops right after the blank line, or earlier when the peer closes or the read fails; a
    // partial head then goes through the same matching below.
    while (head.find ("\r\n\r\n") == std::string::npos && ::recv (socket, &c, 1, 0) == 1)
        head += c;

    const std::string prefix = "GET /v1/download/";
    auto end = head.find ("/linux ");
    // For "GET /v1/download/abc/linux HTTP/1.1" the prefix is 17 characters and end is 20, so the
    // id is the 3 characters "abc".
    std::string id = head.rfind (prefix, 0) == 0 && end != std::string::npos ? head.substr (prefix.size(), end - prefix.size()) : "";

    auto fd = id.empty() || id.find ('/') != std::string::npos ? -1 : ::open ((folder + "/" + id + ".zip").c_str(), O_RDONLY);
    struct stat info {};

    if (fd < 0 || ::fstat (fd, &info) != 0)
    {
        const char* missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send (socket, missing, strlen (missing), MSG_NOSIGNAL);
        return;
    }

    // Reading with >> stops at whitespace, so only the first word of each file is sent; a missing
    // file leaves its header empty.
    std::ifstream digestFile (folder + "/" + id + ".sha256"), signatureFile (folder + "/" + id + ".sig");
    std::string digest, signature;
    digestFile >> digest;
    signatureFile >> signature;

    std::ostringstream response;
    response << "HTTP/1.1 200 OK\r\nContent-Length: " << info.st_size << "\r\nx-sha256: " << digest
             << "\r\nx-version: 2.0.0\r\nx-signature: " << signature
             << "\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
    auto text = response.str();
    ::send (socket, text.data(), text.size(), MSG_NOSIGNAL);

    off_t offset = 0;
    // sendfile may send less than asked and advances offset itself, so each round continues where
    // the last ended.
    while (offset < info.st_size && ::sendfile (socket, fd, &offset, (size_t) (info.st_size - offset)) > 0) {}

    ::close (fd);
}

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    std::string folder = argv[1];
    auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 16) != 0)
        return 1;

    socklen_t length = sizeof (address);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    std::cout << "port " << ntohs (address.sin_port) << std::endl;

    for (;;)
    {
        auto socket = ::accept (listener, nullptr, nullptr);

        if (socket < 0)
            continue;

        std::thread ([socket, folder]
        {
            int on = 1;
            ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
            answer (socket, folder);
            ::shutdown (socket, SHUT_WR);
            // Reads until the client closes: closing with unread input can reset the connection
            // and lose data still in flight.
            char sink[256];
            while (::recv (socket, sink, sizeof (sink), 0) > 0) {}
            ::close (socket);
        }).detach();
    }
}
