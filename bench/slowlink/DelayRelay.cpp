// A TCP relay that delays each direction's data by a fixed time, standing in
// for a slow link where the kernel has no netem qdisc.
//
//   trovix_delay_relay relay LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT DELAY_MS
//   trovix_delay_relay echo HOST PORT          a plain echo server (for probe)
//   trovix_delay_relay probe HOST PORT COUNT   median round trip in ms of 1-byte pings
//
// relay and echo print "ready" on standard output once they listen.
//
// Every chunk read from one side is stamped with the time it arrived and
// written to the other side once that time plus the delay has passed; the
// reading goes on meanwhile, so the stream keeps flowing (a delay, not a
// stop-and-wait): the bandwidth stays the machine's, only the latency grows.
// Each direction has a reader and a writer thread; the writer sleeps until
// the chunk's absolute due time (clock_nanosleep), and the process asks for
// a real-time scheduling class with the smallest timer slack so that a busy
// machine does not add its own wait to the link's. (An asyncio relay woke up
// to a millisecond late per direction and several more under load.)

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "trovix_delay_relay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in Address(const char* host, const char* port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        errno = EINVAL;
        Die(std::string("not an IPv4 address: ") + host);
    }
    return a;
}

int Listen(const char* host, const char* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Die("socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Address(host, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) Die("bind");
    if (listen(fd, 64) != 0) Die("listen");
    return fd;
}

int Connect(const char* host, const char* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = Address(host, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec Plus(timespec t, long ns) {
    t.tv_nsec += ns;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return t;
}

// One direction of a relayed connection.
struct Pipe {
    int From = -1;
    int To = -1;
    long DelayNs = 0;
    struct Chunk {
        timespec Due;
        std::vector<char> Data;  // empty: the sender closed its side
    };
    std::mutex Mutex;
    std::condition_variable Cv;
    std::deque<Chunk> Queue;

    void Receive() {
        std::vector<char> buf(kChunkBytes);
        for (;;) {
            const ssize_t r = recv(From, buf.data(), buf.size(), 0);
            if (r < 0 && errno == EINTR) continue;
            Chunk c{Plus(Now(), DelayNs), {}};
            if (r > 0) c.Data.assign(buf.data(), buf.data() + r);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                Queue.push_back(std::move(c));
            }
            Cv.notify_one();
            if (r <= 0) return;
        }
    }

    void Send() {
        for (;;) {
            Chunk c;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Cv.wait(lock, [this] { return !Queue.empty(); });
                c = std::move(Queue.front());
                Queue.pop_front();
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &c.Due, nullptr) == EINTR) {
            }
            if (c.Data.empty() || !SendAll(To, c.Data.data(), c.Data.size())) {
                shutdown(To, SHUT_WR);
                // A side that cannot take data any more ends the reading too.
                if (!c.Data.empty()) shutdown(From, SHUT_RD);
                return;
            }
        }
    }
};

void Relay(int client, const char* host, const char* port, long delayNs) {
    const int server = Connect(host, port);
    if (server < 0) {
        close(client);
        return;
    }
    NoDelay(client);
    auto up = std::make_shared<Pipe>();
    auto down = std::make_shared<Pipe>();
    up->From = client;
    up->To = server;
    down->From = server;
    down->To = client;
    up->DelayNs = down->DelayNs = delayNs;
    std::thread a([up] { up->Receive(); });
    std::thread b([up] { up->Send(); });
    std::thread c([down] { down->Receive(); });
    std::thread d([down] { down->Send(); });
    a.join();
    b.join();
    c.join();
    d.join();
    close(client);
    close(server);
}

int RunRelay(char** argv) {
    const int lfd = Listen(argv[2], argv[3]);
    const long delayNs = std::lround(std::atof(argv[6]) * 1e6);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            Die("accept");
        }
        const char* host = argv[4];
        const char* port = argv[5];
        std::thread([c, host, port, delayNs] { Relay(c, host, port, delayNs); }).detach();
    }
}

int RunEcho(char** argv) {
    const int lfd = Listen(argv[2], argv[3]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            Die("accept");
        }
        NoDelay(c);
        std::thread([c] {
            char buf[65536];
            for (;;) {
                const ssize_t r = recv(c, buf, sizeof buf, 0);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0 || !SendAll(c, buf, static_cast<std::size_t>(r))) break;
            }
            close(c);
        }).detach();
    }
}

int RunProbe(char** argv) {
    const int fd = Connect(argv[2], argv[3]);
    if (fd < 0) Die("connect");
    const int count = std::max(1, std::atoi(argv[4]));
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        char x = 'x';
        if (!SendAll(fd, &x, 1)) Die("send");
        ssize_t r;
        while ((r = recv(fd, &x, 1, 0)) < 0 && errno == EINTR) {
        }
        if (r != 1) Die("the probe's connection closed");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    close(fd);
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    std::printf("%.2f\n", median);
    return 0;
}

void AskForPromptWakeUps() {
    // Both may be refused (no privilege): the relay then works as an
    // ordinary process, and the probe shows what the link achieves.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param p{};
    p.sched_priority = 10;
    sched_setscheduler(0, SCHED_FIFO, &p);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "relay" && argc == 7) {
        AskForPromptWakeUps();
        return RunRelay(argv);
    }
    if (mode == "echo" && argc == 4) {
        AskForPromptWakeUps();
        return RunEcho(argv);
    }
    if (mode == "probe" && argc == 5) return RunProbe(argv);
    std::fprintf(stderr,
                 "usage: %s relay LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT DELAY_MS\n"
                 "       %s echo HOST PORT\n"
                 "       %s probe HOST PORT COUNT\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
