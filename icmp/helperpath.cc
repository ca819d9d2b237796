// SPDX-License-Identifier: MIT
// The helper path of the echo service: each channel is one echo helper process
// (icmp/helperprotocol.h), started from the folder of the echo service's own library and
// talked to over a socketpair.
//
// The helper is found only beside this library, through the loader's record of where it loaded
// the library from; never through PATH or any other variable, which the user, not the
// installation, controls. It starts with an empty environment, default signal handling and no
// descriptor of this process but its end of the channel.
//
// Closing a channel closes the channel's socket, upon which the helper ends, and then waits for
// the helper's exit so that no process is left behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "icmp/channel.h"
#include "icmp/helperprotocol.h"
#include "icmp/wait.h"

namespace icmp {

namespace {

// How long a helper may take to start and say hello.
constexpr int64_t kStartNs = 10LL * 1000000000;
// How long an answer may come after the request's own time-out before the helper counts as
// broken: time for the helper's own work on a loaded machine.
constexpr int64_t kAnswerGraceNs = 10LL * 1000000000;

// The helper's path: beside the library that holds this code. Empty when that is unknown.
std::string HelperPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OpenHelperChannel), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] != '/') {
        return std::string();
    }
    std::string path(info.dli_fname);
    path.resize(path.rfind('/') + 1);
    return path + helper::kFileName;
}

// One message from `fd` into `buffer`; its size, or -1 when none came whole by the deadline
// (0 when the helper has gone).
ssize_t ReceiveMessage(int fd, BYTE* buffer, size_t room, int64_t deadlineNs) {
    if (!WaitForInput(fd, deadlineNs)) {
        return -1;
    }
    ssize_t size;
    do {
        size = recv(fd, buffer, room, MSG_DONTWAIT | MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    return size >= 0 && static_cast<size_t>(size) <= room ? size : -1;
}

class HelperChannel : public EchoChannel {
public:
    ~HelperChannel() override;

    // Starts the helper and reads its hello; 0, or the errno value that says why not.
    int Open();

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) override;

private:
    int m_fd = -1;
    pid_t m_pid = -1;
    // Set when an answer did not come as it should: the next answer could then belong to an
    // earlier request, so the channel takes no more requests.
    bool m_broken = false;
    std::vector<BYTE> m_message;
    std::unique_ptr<BYTE[]> m_buffer;
};

HelperChannel::~HelperChannel() {
    if (m_fd >= 0) {
        close(m_fd);
    }
    if (m_pid > 0) {
        // The helper ends as soon as it sees its channel close, even in the middle of a wait.
        // ECHILD: the process reaps its children itself (SIGCHLD ignored, say).
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

int HelperChannel::Open() {
    const std::string path = HelperPath();
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return ENOENT;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return errno;
    }
    m_fd = ends[0];
    int child = ends[1];
    // dup2 onto the same number would leave close-on-exec set.
    if (child == helper::kChannelFd) {
        child = fcntl(ends[1], F_DUPFD_CLOEXEC, helper::kChannelFd + 1);
        close(ends[1]);
        if (child < 0) {
            return errno;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, child, helper::kChannelFd);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[sizeof(helper::kFileName)];
    std::copy(std::begin(helper::kFileName), std::end(helper::kFileName), name);
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(child);
    if (spawned != 0) {
        return spawned;
    }
    m_pid = pid;

    m_buffer.reset(new BYTE[helper::kMaxAnswerSize]);
    const ssize_t size =
        ReceiveMessage(m_fd, m_buffer.get(), helper::kMaxAnswerSize, MonotonicNs() + kStartNs);
    int error = 0;
    if (size <= 0 || !helper::ParseHello(m_buffer.get(), static_cast<size_t>(size), &error)) {
        return EIO;
    }
    return error;
}

DWORD HelperChannel::Exchange(const EchoRequest& request, EchoAnswer* answer) {
    if (m_broken) {
        return IP_GENERAL_FAILURE;
    }
    if (request.size > helper::kMaxDataSize) {
        return IP_PACKET_TOO_BIG;
    }
    EchoRequest bounded = request;
    if (bounded.timeoutMs > helper::kMaxTimeoutMs) {
        bounded.timeoutMs = helper::kMaxTimeoutMs;
    }
    helper::EncodeRequest(bounded, &m_message);
    ssize_t sent;
    do {
        sent = send(m_fd, m_message.data(), m_message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(m_message.size())) {
        m_broken = true;
        return sent < 0 && (errno == ENOBUFS || errno == ENOMEM) ? IP_NO_RESOURCES
                                                                 : IP_GENERAL_FAILURE;
    }
    const int64_t deadline =
        MonotonicNs() + static_cast<int64_t>(bounded.timeoutMs) * 1000000 + kAnswerGraceNs;
    const ssize_t size = ReceiveMessage(m_fd, m_buffer.get(), helper::kMaxAnswerSize, deadline);
    DWORD status = IP_GENERAL_FAILURE;
    if (size <= 0 || !helper::ParseAnswer(m_buffer.get(), static_cast<size_t>(size), request.size,
                                          &status, answer)) {
        m_broken = true;
        return IP_GENERAL_FAILURE;
    }
    return status;
}

}  // namespace

std::unique_ptr<EchoChannel> OpenHelperChannel(int* error) {
    return OpenChannel<HelperChannel>(error);
}

}  // namespace icmp
