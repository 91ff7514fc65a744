#pragma once

// A listening Unix-domain socket standing in for the application's single-instance socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace korvel::test {

class UnixListener {
public:
    explicit UnixListener(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~UnixListener() { quit(); }

    bool isListening() const { return fd_ >= 0; }

    // Takes a waiting connection; false when none waits.
    bool accept()
    {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return false;
        clients_.push_back(client);
        return true;
    }

    // Ends the connections taken so far but keeps listening.
    void dropClients()
    {
        for (int client : clients_)
            ::close(client);
        clients_.clear();
    }

    // What a quitting application does: stops listening, removes the socket, ends its connections.
    void quit()
    {
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        dropClients();
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<int> clients_;
};

} // namespace korvel::test
