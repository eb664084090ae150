#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port on 127.0.0.1 kept while nothing of the test listens on it: a socket
// bound to it that never listens, so a connection to it is refused as to a
// closed port, yet no server of a test running beside this one is given it.
// The socket allows the address's reuse, as Qt's servers do, so a server may
// listen on the port again while it is held.
class HeldPort {
public:
    HeldPort() = default;
    ~HeldPort() { release(); }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    // Holds `port` (0: a free one) in place of what this held; false where
    // it cannot be bound.
    bool hold(quint16 port)
    {
        release();
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0)
            return false;
        const int reuse = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
            || ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(socket);
            return false;
        }
        m_socket = socket;
        m_port = ntohs(address.sin_port);
        return true;
    }

    void release()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        m_port = 0;
    }

    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
