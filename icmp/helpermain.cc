// SPDX-License-Identifier: MIT
// The echo helper's program (see icmp/helperprotocol.h).
//
// It is installed with CAP_NET_RAW as a file capability and any user can run it, with any
// arguments, environment and descriptors: it therefore trusts none of them. It reads no
// argument and no environment variable, closes every inherited descriptor but the standard
// three and its channel, opens its raw socket and at once gives up every capability for good,
// before it reads a single byte from its peer. After that it holds nothing that the user who
// started it does not hold, but the one open raw socket, and it sends through that socket only
// echo requests that pass the checks of ParseRequest, each to the address its peer named, at
// the rate of RequestRate (icmp/helperserver.h serves them).
//
// Exit codes: 0 when its peer went away; 1 when it could not open its socket or could not drop
// its capabilities (it has told its peer when it could), or ran out of memory; 2 when descriptor
// kChannelFd is no channel.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "icmp/channel.h"
#include "icmp/helperprotocol.h"
#include "icmp/helperserver.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit needs to trace the process, which the kernel refuses to a process
// that started with a file capability. Sanitizer builds only.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using icmp::helper::kChannelFd;

// Makes sure that descriptors 0 to 2 are open, so that no socket of the helper's own lands on
// one of them, and closes every other descriptor it inherited but the channel.
void TidyDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
    if (syscall(SYS_close_range, kChannelFd + 1, ~0u, 0) == 0) {
        return;
    }
    // Kernels before 5.9 have no close_range: every descriptor up to the limit, one by one.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = kChannelFd + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
        close(static_cast<int>(fd));
    }
}

// TRUE when kChannelFd is a connected socket of the socketpair's kind.
bool HasChannel() {
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof(domain);
    if (getsockopt(kChannelFd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) {
        return false;
    }
    size = sizeof(type);
    return getsockopt(kChannelFd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

// Gives up every capability for good: no new privileges on any later exec, an empty ambient
// set, the bounding set emptied where the process may do that (as root), and empty permitted,
// effective and inheritable sets. TRUE when the sets read back empty.
bool DropCapabilities() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    // EINVAL: a kernel without ambient capabilities, which then has none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        return false;
    }
    // Only a process with CAP_SETPCAP may shrink its bounding set; for any other the set no
    // longer matters once nothing is permitted and no exec can gain anything.
    if (prctl(PR_CAPBSET_READ, CAP_SETPCAP, 0, 0, 0) == 1) {
        for (unsigned long cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
            prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    __user_cap_data_struct check[_LINUX_CAPABILITY_U32S_3] = {};
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, check) != 0) {
        return false;
    }
    for (const auto& set : check) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) {
            return false;
        }
    }
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) <= 0;
}

bool Send(const std::vector<BYTE>& message) {
    for (;;) {
        ssize_t sent = send(kChannelFd, message.data(), message.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent) == message.size();
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

int main() {
    TidyDescriptors();
    if (!HasChannel()) {
        return 2;
    }
    // One identifier for every request of this helper; the sequence numbers tell them apart.
    const WORD id = static_cast<WORD>(icmp::RandomSeed());
    int fd = -1;
    const int error = icmp::OpenRawSocket(id, &fd);
    // A helper that could not give up its capabilities serves nobody; EIO tells its peer that
    // this is a fault, not a refusal.
    const bool dropped = DropCapabilities();
    std::vector<BYTE> hello;
    icmp::helper::EncodeHello(dropped ? error : EIO, &hello);
    if (!Send(hello) || fd < 0 || !dropped) {
        return 1;
    }
    return icmp::helper::Serve(kChannelFd, fd, id);
}
