// SPDX-License-Identifier: MIT
// The helper path of the echo service: one echo helper process (icmp/helperprotocol.h) for the
// whole process, started from the folder of the echo service's own library and talked to over
// a socketpair, through which every channel of the path sends its requests.
//
// The helper is found only beside this library, through the loader's record of where it loaded
// the library from; never through PATH or any other variable, which the user, not the
// installation, controls. It starts with an empty environment, default signal handling and no
// descriptor of this process but its end of the channel. It stays for later channels when the
// last one closes, so that a trace, whose every probe opens and closes a handle of its own,
// starts one process in all; it ends when the library is unloaded (or the process ends) with
// no request under way, and is waited for then, so that no process is left behind.
//
// Many threads send at once, each blocking in its own request. No thread of the library's own
// reads the helper's answers: whichever waiting thread finds nobody reading becomes the reader,
// hands every answer it reads to the thread whose request it answers, and gives the reading up
// to another waiting thread once its own answer has come. A helper that goes, or breaks the
// protocol, fails every request it held (the probes count as unanswered) and is never used
// again: the next channel to open starts a new one.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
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
// broken: time for the helper's own work on a loaded machine, and for its rate to let the
// request go.
constexpr int64_t kAnswerGraceNs = 10LL * 1000000000;
// How long the library waits, once it has closed the channel, for the helper to end.
constexpr int64_t kEndNs = 2LL * 1000000000;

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

// One running helper and the requests under way through it.
//
// Thread-safety: every member function may be called from any thread, at once.
class HelperConnection {
public:
    HelperConnection() = default;
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;
    // Closes the channel and waits for the helper's end.
    // REQUIRES: no request under way.
    ~HelperConnection();

    // Starts the helper and reads its hello; 0, or the errno value that says why not. Called
    // once, before the connection is shared.
    int Start();

    // Sends one request and blocks until its answer; the status and the answer as
    // EchoChannel::Exchange gives them, the answer's data copied into `data`. `message` is the
    // caller's room for the request's message.
    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer, std::vector<BYTE>* message,
                   std::vector<BYTE>* data);

    // Whether the helper has gone or failed, so that no request can go through it any more.
    bool IsBroken();

    // Ends the helper when no request is under way: closes its channel and waits for it to
    // end. TRUE when it did; FALSE, leaving everything as it was, while a request is.
    bool EndIfIdle();

private:
    // A request under way, on the stack of the thread that waits for it.
    struct Waiter {
        uint32_t tag = 0;
        size_t requestSize = 0;
        EchoAnswer* answer = nullptr;
        std::vector<BYTE>* data = nullptr;
        bool done = false;
        DWORD status = IP_GENERAL_FAILURE;
    };

    // Sends the whole message by the deadline; IP_SUCCESS or the status that fails the request.
    DWORD SendMessage(const std::vector<BYTE>& message, int64_t deadlineNs);
    // As the reader, reads answers and hands each to its waiter until `own` has its answer
    // or the connection breaks (TRUE), or the deadline passes (FALSE).
    bool ReadAnswers(const Waiter& own, int64_t deadlineNs);
    // Gives one answer to its waiter. A message that is no answer, or answers no request under
    // way, breaks the connection.
    // REQUIRES: m_mutex held.
    void Deliver(const BYTE* message, size_t size);
    // From now on no request goes through this helper: the requests under way fail, and the
    // helper sees its channel close.
    // REQUIRES: m_mutex held.
    void Break();
    // Waits, for a while, for the helper to end, and reaps it.
    void Reap();

    int m_fd = -1;
    pid_t m_pid = -1;

    std::mutex m_mutex;
    // Signalled when an answer is delivered, when the reader gives up reading and when the
    // connection breaks.
    std::condition_variable m_changed;
    bool m_broken = false;                  // Guarded by m_mutex.
    bool m_reading = false;                 // A thread is the reader. Guarded by m_mutex.
    uint32_t m_nextTag = 1;                 // Guarded by m_mutex.
    std::map<uint32_t, Waiter*> m_waiters;  // By tag. Guarded by m_mutex.
    // The reader's room for one answer; used only by the thread that is the reader.
    std::unique_ptr<BYTE[]> m_buffer;
};

HelperConnection::~HelperConnection() {
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
    }
    Reap();
}

void HelperConnection::Reap() {
    if (m_pid <= 0) {
        return;
    }
    // The helper ends as soon as it sees its channel close; one that does not (stopped, say)
    // is left to end by itself rather than hold up the program.
    const int64_t deadline = MonotonicNs() + kEndNs;
    for (;;) {
        const pid_t reaped = waitpid(m_pid, nullptr, WNOHANG);
        // ECHILD: the process reaps its children itself (SIGCHLD ignored, say).
        if (reaped == m_pid || (reaped < 0 && errno != EINTR) || MonotonicNs() >= deadline) {
            break;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    m_pid = -1;
}

int HelperConnection::Start() {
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
    if (!WaitForInput(m_fd, MonotonicNs() + kStartNs)) {
        return EIO;
    }
    const ssize_t size = recv(m_fd, m_buffer.get(), helper::kMaxAnswerSize, MSG_DONTWAIT);
    int error = 0;
    if (size <= 0 || !helper::ParseHello(m_buffer.get(), static_cast<size_t>(size), &error)) {
        return EIO;
    }
    return error;
}

bool HelperConnection::IsBroken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_broken;
}

bool HelperConnection::EndIfIdle() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiters.empty()) {
            return false;
        }
        Break();
    }
    Reap();
    return true;
}

void HelperConnection::Break() {
    if (!m_broken) {
        m_broken = true;
        // The descriptor stays open until the connection goes, since a reader may be polling
        // it; shutting it down wakes that reader and ends the helper.
        shutdown(m_fd, SHUT_RDWR);
    }
    m_changed.notify_all();
}

DWORD HelperConnection::SendMessage(const std::vector<BYTE>& message, int64_t deadlineNs) {
    for (;;) {
        const ssize_t sent =
            send(m_fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(message.size())) {
            return IP_SUCCESS;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The helper has not yet taken the requests before this one.
            const timespec timeout = TimeLeft(deadlineNs);
            pollfd entry{m_fd, POLLOUT, 0};
            if (ppoll(&entry, 1, &timeout, nullptr) > 0 || errno == EINTR) {
                continue;
            }
        }
        return sent < 0 && (errno == ENOBUFS || errno == ENOMEM) ? IP_NO_RESOURCES
                                                                 : IP_GENERAL_FAILURE;
    }
}

void HelperConnection::Deliver(const BYTE* message, size_t size) {
    uint32_t tag = 0;
    auto found = helper::AnswerTag(message, size, &tag) ? m_waiters.find(tag) : m_waiters.end();
    if (found == m_waiters.end()) {
        Break();
        return;
    }
    Waiter& waiter = *found->second;
    DWORD status = IP_GENERAL_FAILURE;
    EchoAnswer answer;
    if (waiter.done || !helper::ParseAnswer(message, size, waiter.requestSize, &status, &answer)) {
        Break();
        return;
    }
    if (status == IP_SUCCESS) {
        // The reader's buffer takes the next answer at once: the data moves to the waiter's
        // own room. It is no larger than the request, which the waiter's room held already.
        waiter.data->assign(answer.parsed.data, answer.parsed.data + answer.parsed.size);
        answer.parsed.data = waiter.data->empty() ? nullptr : waiter.data->data();
        *waiter.answer = answer;
    }
    waiter.status = status;
    waiter.done = true;
    m_changed.notify_all();
}

bool HelperConnection::ReadAnswers(const Waiter& own, int64_t deadlineNs) {
    for (;;) {
        if (!WaitForInput(m_fd, deadlineNs)) {
            return false;
        }
        for (;;) {
            const ssize_t size =
                recv(m_fd, m_buffer.get(), helper::kMaxAnswerSize, MSG_DONTWAIT | MSG_TRUNC);
            if (size < 0 && errno == EINTR) {
                continue;
            }
            if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            // An empty message is the helper's end: it never sends one.
            if (size <= 0 || static_cast<size_t>(size) > helper::kMaxAnswerSize) {
                Break();
            } else {
                Deliver(m_buffer.get(), static_cast<size_t>(size));
            }
            if (own.done || m_broken) {
                return true;
            }
        }
    }
}

DWORD HelperConnection::Exchange(const EchoRequest& request, EchoAnswer* answer,
                                 std::vector<BYTE>* message, std::vector<BYTE>* data) {
    if (request.size > helper::kMaxDataSize) {
        return IP_PACKET_TOO_BIG;
    }
    EchoRequest bounded = request;
    if (bounded.timeoutMs > helper::kMaxTimeoutMs) {
        bounded.timeoutMs = helper::kMaxTimeoutMs;
    }
    // Room for the largest answer the request can get, before the request goes: the reader
    // that delivers it must not allocate.
    data->reserve(request.size);

    Waiter waiter;
    waiter.requestSize = request.size;
    waiter.answer = answer;
    waiter.data = data;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_broken) {
        return IP_GENERAL_FAILURE;
    }
    do {
        waiter.tag = m_nextTag++;
    } while (waiter.tag == 0 || m_waiters.count(waiter.tag) != 0);
    m_waiters.emplace(waiter.tag, &waiter);
    // Whatever way this ends, the waiter leaves the table before its stack frame goes.
    struct Unlist {
        std::map<uint32_t, Waiter*>& waiters;
        uint32_t tag;
        ~Unlist() { waiters.erase(tag); }
    } unlist{m_waiters, waiter.tag};
    lock.unlock();

    const int64_t deadline =
        MonotonicNs() + static_cast<int64_t>(bounded.timeoutMs) * 1000000 + kAnswerGraceNs;
    DWORD sent = IP_GENERAL_FAILURE;
    try {
        helper::EncodeRequest(waiter.tag, bounded, message);
        sent = SendMessage(*message, deadline);
    } catch (const std::bad_alloc&) {
        sent = IP_NO_RESOURCES;
    }
    lock.lock();
    if (sent != IP_SUCCESS) {
        // A request that went only in part leaves the channel out of step.
        if (sent != IP_NO_RESOURCES) {
            Break();
        }
        return sent;
    }

    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
    while (!waiter.done && !m_broken) {
        if (!m_reading) {
            m_reading = true;
            lock.unlock();
            const bool ended = ReadAnswers(waiter, deadline);
            lock.lock();
            m_reading = false;
            // Another waiting thread takes the reading over.
            m_changed.notify_all();
            if (!ended && !waiter.done) {
                Break();
            }
        } else if (m_changed.wait_until(lock, until) == std::cv_status::timeout && !waiter.done) {
            Break();
        }
    }
    return waiter.done ? waiter.status : IP_GENERAL_FAILURE;
}

// The process's helper, shared by every channel of the path. It lives in static storage and
// is never destroyed, for the reason the echo service's registry is not (icmp/service.cc): a
// worker may still be inside a request when exit() runs the static destructors.
struct HelperState {
    std::mutex mutex;
    std::shared_ptr<HelperConnection> current;  // Guarded by mutex.
};

HelperState& TheHelper() {
    alignas(HelperState) static unsigned char storage[sizeof(HelperState)];
    static HelperState* const state = new (storage) HelperState;
    return *state;
}

// Ends the helper when the library is unloaded, or the process ends, with no request under way.
// Channels still open then fail their later requests.
struct EndHelperAtUnload {
    ~EndHelperAtUnload() {
        HelperState& state = TheHelper();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.current && state.current->EndIfIdle()) {
            state.current.reset();
        }
    }
} g_endHelperAtUnload;

class HelperChannel : public EchoChannel {
public:
    explicit HelperChannel(std::shared_ptr<HelperConnection> connection)
        : m_connection(std::move(connection)) {}

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) override {
        return m_connection->Exchange(request, answer, &m_message, &m_data);
    }

private:
    const std::shared_ptr<HelperConnection> m_connection;
    std::vector<BYTE> m_message;
    std::vector<BYTE> m_data;
};

}  // namespace

std::unique_ptr<EchoChannel> OpenHelperChannel(int* error) {
    HelperState& state = TheHelper();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.current || state.current->IsBroken()) {
        auto started = std::make_shared<HelperConnection>();
        *error = started->Start();
        if (*error != 0) {
            return nullptr;
        }
        state.current = std::move(started);
    }
    *error = 0;
    return std::make_unique<HelperChannel>(state.current);
}

}  // namespace icmp
