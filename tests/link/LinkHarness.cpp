/*
 * Test harness for the link tests, built on loopback TCP servers that stand in for the far ends
 * the control talks to. FakeDvr takes a 76-byte login on its own thread, answers it by mode, then
 * keeps reading each logged-in link and sends signs of life or plays a scripted list of packets.
 * The test thread reads session records kept under a lock. ScriptedLookupService, BlackholePort,
 * RefusingPort and ClosedPort give ports that answer by script, hang, refuse or have no listener,
 * and SimDvr drives a dvrsim process. The fixture owns the control, while a frame log and a
 * receive-thread hold let tests check play-back pacing.
 */
#include "LinkHarness.h"

#include "control/StatusTexts.h"
#include "control/link/LinkSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <deque>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linktest {

namespace {

// Port 0 leaves the choice of port to bind, which BoundPort then reads back.
sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Returns the port the kernel gave the socket. getsockname's result is not checked, so a failed
// call leaves the zeroed address and yields 0.
int BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

} // namespace

// Returns the listening descriptor, or -1 with the socket closed. *port is written only on
// success.
int ListenOnLoopback(int backlog, int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    // Short-circuit order: bind and listen are tried only on a valid descriptor, and the first
    // failure ends the chain.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = BoundPort(fd);
    return fd;
}

// ---- dvrsim -----------------------------------------------------------------

bool SimDvr::Start(std::vector<std::string> args, int port)
{
    // Scans the caller's arguments so a --keepalive they chose is kept rather than doubled.
    bool keepalive = false;
    for (const auto& a : args)
        keepalive = keepalive || a == "--keepalive";
    if (!keepalive) // the tests' data time-out is 3 s: idle sessions need a sign of life sooner
        args.insert(args.end(), {"--keepalive", "1"});
    // A port of 0 leaves the choice to dvrsim.
    if (port != 0)
        args.insert(args.end(), {"--port", std::to_string(port)});
    std::string error;
    if (!sim_.start(args, &error)) {
        std::fprintf(stderr, "dvrsim did not start: %s\n", error.c_str());
        return false;
    }
    // True only when the process started and, if a port was asked for, dvrsim reports that same
    // port.
    return port == 0 || sim_.port() == port;
}

// True only when the configured data time-out is 60000 ms.
bool RealTimeouts()
{
    return vyrdax::Timeouts().dataMs == 60000;
}

// Freezes the simulator while this thread keeps pumping events, so the control meets silence from
// the far end and still runs its own timers.
void SimDvr::HoldFor(int ms)
{
    sim_.freeze();
    PumpFor(ms);
    sim_.thaw();
}

// Falls back to kill when a clean stop fails. The false result tells the caller it had to.
bool SimDvr::Stop()
{
    if (sim_.stop())
        return true;
    sim_.kill();
    return false;
}

std::vector<std::string> SimDvr::LogLines(const std::string& text) const
{
    std::vector<std::string> found;
    for (const auto& line : Log())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// Pumps the event loop until at least count log lines contain text, or ms pass.
bool SimDvr::WaitLog(const std::string& text, int count, int ms) const
{
    return PumpUntil([&] { return Count(text) >= count; }, ms);
}

// ---- fake DVR -----------------------------------------------------------------

FakeDvr::FakeDvr(Mode mode, uint32_t replyCode, uint32_t rightAndSignal, uint32_t dvrType, int signOfLifeMs)
    : FakeDvr(mode, replyCode, rightAndSignal, dvrType, signOfLifeMs, nullptr)
{
}

// Scripted instances run in Hostile mode. The reply fields are zero because each login's reply
// comes from the script.
FakeDvr::FakeDvr(Scripts scripts) : FakeDvr(Mode::Hostile, 0, 0, 0, 0, std::move(scripts)) {}

FakeDvr::FakeDvr(Mode mode, uint32_t replyCode, uint32_t rightAndSignal, uint32_t dvrType, int signOfLifeMs,
                 Scripts scripts)
    : mode_(mode), scripts_(std::move(scripts)), replyCode_(replyCode), rightAndSignal_(rightAndSignal),
      dvrType_(dvrType), signOfLifeMs_(signOfLifeMs)
{
    // If the listen fails no thread starts, so nothing is served.
    listenFd_ = ListenOnLoopback(8, &port_);
    if (listenFd_ >= 0)
        thread_ = std::thread([this] { Serve(); });
}

// stop_ ends Serve's loop within one poll wait of at most 20 ms. The join comes before the closes
// so the thread never touches a closed descriptor. clients_ still holds every accepted descriptor
// except those EndByDvr closed itself.
FakeDvr::~FakeDvr()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int fd : clients_)
        close(fd);
    if (listenFd_ >= 0)
        close(listenFd_);
}

// Copied under lock_ because the serving thread writes it.
std::array<uint8_t, 76> FakeDvr::LastLogin() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return lastLogin_;
}

std::vector<FakeDvr::Session> FakeDvr::Sessions() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return sessions_;
}

// Little-endian 32-bit read. p[3] is widened before the 24-bit shift so a high bit cannot overflow
// int: bytes 01 00 00 80 give 0x80000001.
uint32_t Word(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

namespace {

// Little-endian write, the inverse of Word: 0x80000001 becomes 01 00 00 80.
void PutWord(uint8_t* p, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

} // namespace

// Header of kSize bytes: bytes 0-7 hold 1..8, the same marker the fake DVR puts in its replies,
// then type at 8 and code at 12. Everything else is zero.
Bytes Header(uint32_t type, uint32_t code)
{
    Bytes h(vyrdax::DvrPacketHeader::kSize, 0);
    for (int b = 0; b < 8; ++b)
        h[b] = static_cast<uint8_t>(b + 1);
    PutWord(&h[8], type);
    PutWord(&h[12], code);
    return h;
}

// Encoded once, on the first call, through a function-local static. The loop is 10 frames with a
// GOP of 5 on channel 0. An encoding failure is reported as a test failure, and the frames encoded
// so far are returned.
const std::vector<dvrsim::EncodedFrame>& RealFrames()
{
    static const std::vector<dvrsim::EncodedFrame> frames = [] {
        dvrsim::LoopSettings settings;
        settings.width = kRealFrameWidth;
        settings.height = kRealFrameHeight;
        settings.gop = 5;
        settings.loopFrames = 10;
        std::vector<dvrsim::EncodedFrame> out;
        std::string error;
        EXPECT_TRUE(dvrsim::encodeChannelLoop(settings, 0, out, error)) << error;
        return out;
    }();
    return frames;
}

// The header's code word is the given length, not payload.size(), so a test can declare a length
// that differs from the bytes that follow. Bytes 48-51 and 75 stay zero.
Bytes VideoPacket(const Video& v, uint32_t length)
{
    Bytes h = Header(vyrdax::PACKET_VIDEO, length);
    PutWord(&h[16], v.frameType);
    PutWord(&h[20], v.streamWord);
    PutWord(&h[24], v.events);
    PutWord(&h[28], v.titleForm);
    PutWord(&h[32], v.channel);
    PutWord(&h[36], v.width);
    PutWord(&h[40], v.height);
    PutWord(&h[44], v.interlace);
    PutWord(&h[52], v.intervalCode);
    h[56] = v.year;
    h[57] = v.month;
    h[58] = v.day;
    h[59] = v.hour;
    PutWord(&h[60], v.seconds);
    PutWord(&h[64], v.micro);
    PutWord(&h[68], v.titleTime);
    h[72] = v.minute;
    h[73] = v.second;
    h[74] = v.status;
    h.insert(h.end(), v.payload.begin(), v.payload.end());
    return h;
}

// A logged-in connection the DVR watches.
struct FakeDvr::Watched {
    int fd = -1;
    std::size_t session = 0;
    std::vector<uint8_t> header; // a packet header not yet whole
    // Set from a type-3 header's code, so those bytes are read past without being taken as
    // headers.
    uint32_t skip = 0;           // payload bytes still to read past
    bool heard = false;          // the control's first packet is in
    // False once the control closed, logged out, or the DVR ended the link hard. Closed entries
    // stay in the list and poll skips them.
    bool open = true;
    // When the next sign of life is due. It is only consulted once heard is set.
    Clock::time_point nextSend{};
    // Hostile: the steps still to come, what of the current one is still to
    // go out, how it ends, and when the next one is due.
    std::deque<HostileStep> steps;
    std::vector<uint8_t> out;
    std::size_t outAt = 0;
    HostileStep::End ending = HostileStep::End::None;
    Clock::time_point due{};
    // True while bytes of the current step are still unsent. Serve then also polls for POLLOUT.
    bool Sending() const { return outAt < out.size(); }
};

// Sends a 76-byte reply packet: the 1..8 marker, type 5 and code 1. It does not block, and on a
// short or failed send nothing is recorded and nextSend stays put, so the next pass of Serve
// retries.
void FakeDvr::SendSignOfLife(Watched& client)
{
    uint8_t packet[76] = {1, 2, 3, 4, 5, 6, 7, 8};
    PutWord(packet + 8, 5);  // a control reply
    PutWord(packet + 12, 1); // that nothing follows
    const Clock::time_point before = Clock::now();
    if (send(client.fd, packet, sizeof packet, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof packet))
        return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        Session& session = sessions_[client.session];
        // The gap is measured from the previous send, or from the login answer for the first one.
        // A send 1200 ms after the last makes longestGap at least 1200 ms.
        session.longestGap = std::max(session.longestGap, before - session.lastSent);
        session.lastSent = before;
        ++session.sent;
    }
    client.nextSend = before + std::chrono::milliseconds(signOfLifeMs_);
}

// Takes one recv of up to 4096 bytes and splits the stream into 76-byte headers. Header bytes
// gather in client.header across calls, so a header split over two reads is handled when its last
// byte comes in.
void FakeDvr::Read(Watched& client)
{
    uint8_t buffer[4096];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    const Clock::time_point at = Clock::now();
    // Marks the link closed and records when, and whether a logout caused it.
    auto end = [&](bool byLogout) {
        client.open = false;
        std::lock_guard<std::mutex> lock(lock_);
        Session& session = sessions_[client.session];
        session.ended = true;
        session.endedAt = at;
        session.byLogout = byLogout;
    };
    // Zero or a failure from recv means the control closed or the link broke. That counts as an
    // end without logout.
    if (n <= 0) {
        end(false);
        return;
    }
    for (ssize_t k = 0; k < n && client.open;) {
        if (client.skip > 0) {
            // Skips only what this buffer holds: with 1000 bytes to skip and 300 left here, skip
            // drops to 700 and the loop ends.
            const auto step = std::min<ssize_t>(client.skip, n - k);
            client.skip -= static_cast<uint32_t>(step);
            k += step;
            continue;
        }
        client.header.push_back(buffer[k++]);
        if (client.header.size() < 76)
            continue;
        const uint32_t type = Word(client.header.data() + 8);
        const uint32_t code = Word(client.header.data() + 12);
        client.header.clear();
        // A type-1 header with code 2 is taken as the logout. Any bytes after it in the buffer are
        // dropped.
        if (type == 1 && code == 2) {
            end(true);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Only whole headers count as heard, and skipped payload bytes do not.
            sessions_[client.session].lastHeard = at;
        }
        if (type == 3) // a microphone block follows its header
            client.skip = code;
        if (type == 5) {
            std::lock_guard<std::mutex> lock(lock_);
            // Recorded codes are what a script step's afterCommand waits for.
            sessions_[client.session].commands.push_back(code);
        }
        // In Watch mode the first packet starts the signs of life at once. Later ones come from
        // Serve when nextSend is reached.
        if (!client.heard) {
            client.heard = true;
            if (mode_ == Mode::Watch)
                SendSignOfLife(client);
        }
    }
}

// ending is cleared first so PlayScript does not end the link again. A Close only shuts the write
// side, so the session stays open until Read sees the control close. Any other end sets a zero
// linger so close resets the link. It also drops the descriptor from clients_, which keeps the
// destructor from closing it again.
void FakeDvr::EndByDvr(Watched& client, HostileStep::End end)
{
    client.ending = HostileStep::End::None;
    std::lock_guard<std::mutex> lock(lock_);
    Session& session = sessions_[client.session];
    session.byDvr = true;
    if (end == HostileStep::End::Close) {
        // Only our side: what the control still sends is read, and its own
        // close ends the session.
        shutdown(client.fd, SHUT_WR);
        return;
    }
    linger hard{1, 0};
    setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client.fd);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client.fd), clients_.end());
    client.fd = -1;
    client.open = false;
    session.ended = true;
    session.endedAt = Clock::now();
}

// Loops until a send would block or nothing more is due. The order is: finish the current step's
// bytes, then apply its ending, then start the next step once it is due and its afterCommand has
// been seen. Called on every Serve pass, so a waiting step is retried within 20 ms.
void FakeDvr::PlayScript(Watched& client)
{
    while (client.open) {
        if (client.Sending()) {
            const ssize_t n = send(client.fd, client.out.data() + client.outAt, client.out.size() - client.outAt,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                client.outAt += static_cast<std::size_t>(n);
                continue;
            }
            // Serve polls this link for POLLOUT while Sending() holds, so the rest goes out on a
            // later pass.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return; // on when the control has read more
            // The control has gone: the rest has nobody to go to.
            client.steps.clear();
            client.out.clear();
            client.ending = HostileStep::End::None;
            return;
        }
        if (client.ending != HostileStep::End::None) {
            EndByDvr(client, client.ending);
            return;
        }
        // due is only a lower bound. The pass after it, bounded by Serve's shortened poll wait,
        // sends the step.
        if (client.steps.empty() || Clock::now() < client.due)
            return;
        const HostileStep& next = client.steps.front();
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(lock_);
            Session& session = sessions_[client.session];
            // A step tied to a command waits, and stays at the front, until the control has sent
            // that command.
            if (next.afterCommand &&
                std::find(session.commands.begin(), session.commands.end(), *next.afterCommand) ==
                    session.commands.end())
                return;
            session.longestGap = std::max(session.longestGap, now - session.lastSent);
            session.lastSent = now;
            ++session.sent;
        }
        client.out = next.bytes;
        client.outAt = 0;
        client.ending = next.end;
        client.steps.pop_front();
        // A step's delay counts from when the step before it started: with delays 0 and 500, the
        // second goes out 500 ms after the first.
        client.due = now + std::chrono::milliseconds(client.steps.empty() ? 0 : client.steps.front().delayMs);
    }
}

// Hostile mode asks the script source for login number logins_ - 1, which is 0 for the first login
// because Serve counts before calling here. Other modes build a 76-byte reply: marker, type 1,
// code replyCode_, and words at offsets 32 and 40. An empty reply sends nothing.
void FakeDvr::Answer(int fd, Clock::time_point before, std::vector<Watched>& watched)
{
    HostileScript script;
    if (mode_ == Mode::Hostile) {
        script = scripts_(logins_.load() - 1);
    } else {
        script.loginReply.assign(76, 0);
        uint8_t* reply = script.loginReply.data();
        for (int b = 0; b < 8; ++b)
            reply[b] = static_cast<uint8_t>(b + 1);
        PutWord(reply + 8, 1);
        PutWord(reply + 12, replyCode_);
        PutWord(reply + 32, rightAndSignal_);
        PutWord(reply + 40, dvrType_);
    }
    if (!script.loginReply.empty())
        send(fd, script.loginReply.data(), script.loginReply.size(), MSG_NOSIGNAL);
    if (mode_ != Mode::Watch && mode_ != Mode::Hostile)
        return; // the link stays open, silent
    Watched w;
    w.fd = fd;
    w.steps.assign(script.steps.begin(), script.steps.end());
    // The first step's delay counts from when the login was complete.
    w.due = before + std::chrono::milliseconds(w.steps.empty() ? 0 : w.steps.front().delayMs);
    std::lock_guard<std::mutex> lock(lock_);
    // The index is taken under the same lock as the push, so it always names this session's slot.
    w.session = sessions_.size();
    Session session;
    session.lastSent = before;
    sessions_.push_back(session);
    watched.push_back(std::move(w));
}

// Runs on the FakeDvr's own thread until stop_. Each pass shortens the 20 ms poll wait to the
// earliest sign of life or script step due, and polls the listener, half-read logins and watched
// links, in that order. It then sends signs of life, reads watched links, advances scripts, and
// last handles new connections and login bytes.
void FakeDvr::Serve()
{
    std::vector<std::pair<int, std::vector<uint8_t>>> pending; // clients still sending their login
    std::vector<Watched> watched;
    while (!stop_) {
        int waitMs = 20;
        auto waitUntil = [&](Clock::time_point due) {
            // Rounded up so the wait does not end a millisecond early and spin. With 3.2 ms left
            // the wait is 4 ms, and an overdue time gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, waitMs));
        };
        for (const Watched& w : watched) {
            if (w.open && w.heard && signOfLifeMs_ > 0)
                waitUntil(w.nextSend);
            if (w.open && !w.Sending() && !w.steps.empty())
                waitUntil(w.due);
        }
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (auto& p : pending)
            fds.push_back({p.first, POLLIN, 0});
        for (const Watched& w : watched)
            fds.push_back({w.open ? w.fd : -1, static_cast<short>(POLLIN | (w.Sending() ? POLLOUT : 0)), 0});
        // Counts taken before the poll: links and logins added later in this pass have no slot in
        // fds and must not be read through it.
        const std::size_t polledPending = pending.size(), polledWatched = watched.size();
        const int ready = poll(fds.data(), fds.size(), waitMs);
        // Runs on every pass, timed out or not, since due times are not descriptor events.
        for (Watched& w : watched)
            if (w.open && w.heard && signOfLifeMs_ > 0 && Clock::now() >= w.nextSend)
                SendSignOfLife(w);
        for (std::size_t k = 0; k < polledWatched; ++k)
            if (watched[k].open && (fds[1 + polledPending + k].revents & (POLLIN | POLLHUP | POLLERR)))
                Read(watched[k]);
        // Scripts advance on every pass too, because a step can fall due without any traffic.
        if (mode_ == Mode::Hostile)
            for (Watched& w : watched)
                PlayScript(w);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                pending.push_back({client, {}});
                std::lock_guard<std::mutex> lock(lock_);
                clients_.push_back(client);
            }
        }
        // Reads only what is missing of the 76 bytes, so nothing sent after the login is taken
        // here. A link that closes first leaves pending, while its descriptor stays in clients_.
        for (std::size_t k = 1; k < 1 + polledPending; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Found by descriptor because earlier erases in this loop shift pending's indices.
            auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.first == fds[k].fd; });
            if (it == pending.end())
                continue;
            uint8_t buffer[76];
            const ssize_t n = recv(it->first, buffer, 76 - it->second.size(), 0);
            if (n <= 0) {
                pending.erase(it);
                continue;
            }
            it->second.insert(it->second.end(), buffer, buffer + n);
            if (it->second.size() < 76)
                continue;
            {
                std::lock_guard<std::mutex> lock(lock_);
                std::copy(it->second.begin(), it->second.end(), lastLogin_.begin());
            }
            // NoReply mode still records and counts the login but never answers.
            ++logins_;
            if (mode_ != Mode::NoReply)
                Answer(it->first, Clock::now(), watched);
            // In Watch and Hostile modes the link lives on in watched.
            pending.erase(it); // the link stays open, silent
        }
    }
}

// ---- scripted lookup service -------------------------------------------------------

ScriptedLookupService::ScriptedLookupService(Answers answers) : answers_(std::move(answers))
{
    // If the listen fails no thread starts.
    listenFd_ = ListenOnLoopback(16, &port_);
    if (listenFd_ >= 0)
        thread_ = std::thread([this] { Serve(); });
}

// Open client links are closed by Serve when its loop ends. The join makes sure that happened
// first.
ScriptedLookupService::~ScriptedLookupService()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        close(listenFd_);
}

// Zero for an ID never asked about.
int ScriptedLookupService::Requests(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = asked_.find(id);
    return it == asked_.end() ? 0 : it->second;
}

// Each connection gets one answer: it reads exactly 23 bytes, asks answers_ for the reply, sends
// it and closes. A link that closes or fails before all 23 bytes arrive is closed without an
// answer. Sending happens on this thread, so it blocks other clients meanwhile.
void ScriptedLookupService::Serve()
{
    constexpr std::size_t kRequestSize = 6 + 17; // the header and "request DVR IP"'s payload
    std::vector<std::pair<int, std::vector<uint8_t>>> clients;
    while (!stop_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (const auto& c : clients)
            fds.push_back({c.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (std::size_t k = 1; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto it = std::find_if(clients.begin(), clients.end(), [&](auto& c) { return c.first == fds[k].fd; });
            uint8_t buffer[kRequestSize];
            const ssize_t n = recv(it->first, buffer, kRequestSize - it->second.size(), 0);
            if (n > 0)
                it->second.insert(it->second.end(), buffer, buffer + n);
            if (n > 0 && it->second.size() < kRequestSize)
                continue;
            if (n > 0) {
                // The ID: the payload's first 8 bytes, unscrambled, up to the first zero.
                std::string id;
                for (std::size_t b = 0; b < 8; ++b) {
                    const char c = static_cast<char>(it->second[6 + b] ^ static_cast<uint8_t>(0xFF - (b + 1)));
                    if (c == 0)
                        break;
                    id.push_back(c);
                }
                int asked;
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    // Post-increment: answers_ gets the number of earlier requests for this ID, 0
                    // the first time.
                    asked = asked_[id]++;
                }
                const auto pieces = answers_(id, asked);
                // Pieces go out 20 ms apart, so the client receives the answer in parts.
                for (std::size_t p = 0; p < pieces.size(); ++p) {
                    if (p > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    send(it->first, pieces[p].data(), pieces[p].size(), MSG_NOSIGNAL);
                }
            }
            close(it->first);
            clients.erase(it);
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients.push_back({client, {}});
        }
    }
    for (const auto& c : clients)
        close(c.first);
}

// The three filler links stay open until the destructor to keep the queue full. ready_ is true
// only if the probe's connect neither completed nor failed within 300 ms.
BlackholePort::BlackholePort()
{
    listenFd_ = ListenOnLoopback(0, &port_);
    if (listenFd_ < 0)
        return;
    // Backlog 0 holds one connection; while the queue is full Linux drops
    // further SYNs, so a connect attempt neither succeeds nor is refused.
    for (int k = 0; k < 3; ++k) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(port_);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(fd);
    }
    // Gives the filler handshakes time to settle before the probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Proof: one more connect stays pending.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port_);
    connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{probe, POLLOUT, 0};
    // A refusal or a completed connect would raise an event on the probe, and either makes ready_
    // false.
    ready_ = poll(&p, 1, 300) == 0;
    close(probe);
}

BlackholePort::~BlackholePort()
{
    for (int fd : fillers_)
        close(fd);
    if (listenFd_ >= 0)
        close(listenFd_);
}

// Cuts from the last " #": "open ch1 #3" becomes "open ch1". A line without " #" comes back whole,
// because substr with npos keeps everything.
std::string Bare(const std::string& line)
{
    return line.substr(0, line.rfind(" #"));
}

std::vector<std::string> Bare(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(Bare(l));
    return out;
}

// The socket is bound but never listens, so connects to its port are refused. port_ is set only if
// the bind succeeds.
RefusingPort::RefusingPort(int port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1; // over the connections a killed listener left waiting
    // Reuse is set only for a chosen port. Port 0 always gets a fresh one.
    if (fd_ >= 0 && port != 0)
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in a = Loopback(port);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        port_ = BoundPort(fd_);
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0)
        close(fd_);
}

// Returns a port that had a listener a moment ago and has none now. If the listen failed the
// result is 0.
int ClosedPort()
{
    int port = 0;
    const int fd = ListenOnLoopback(1, &port);
    close(fd); // nothing listens there any more
    return port;
}

// ---- host and fixture -----------------------------------------------------------

void LinkTest::SetUp()
{
    // Box texts are recorded under boxesLock and answered with IDOK, so no dialog waits for a
    // user. The old handler is kept for TearDown.
    previousBoxes_ = platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
        std::lock_guard<std::mutex> lock(boxesLock);
        boxes.push_back(text);
        return platform::IDOK;
    });
    NewControl();
}

// The receive-thread hold is disarmed and released before the control is destroyed, so a thread
// parked in WaitWhileTheReceiveThreadIsHeld can go on and end.
void LinkTest::TearDown()
{
    holdAfterTheFirstFrameOf = 0;
    HoldTheReceiveThread(false);
    if (ctrl)
        DestroyControl();
    platform::SetMessageBoxHandler(previousBoxes_);
    // A test's hooks end with it, once no thread of its control is left to call them.
    vyrdax::CVyrdaxCtrl::SetPlaybackClockHookForTests(nullptr);
    vyrdax::CVyrdaxCtrl::SetDecodedFrameHookForTests(nullptr);
    vyrdax::CVyrdaxCtrl::SetReceivedFrameHookForTests(nullptr);
}

// Any previous control is destroyed first. host.messages is cleared after construction, so message
// counts cover only what happens after this call.
void LinkTest::NewControl()
{
    if (ctrl)
        DestroyControl();
    ctrl = new vyrdax::CVyrdaxCtrl(&host);
    ctrl->setDispChannel(16);
    host.messages.clear();
}

// ch is zero-based and passed on as ch + 1. port and displayIndex are narrowed to 16 bits.
void LinkTest::Bind(int ch, const std::string& name, int displayIndex, int port, const std::string& address,
                    const std::string& id, const std::string& password)
{
    ctrl->SetConnectInfo(name, id, password, "", address, static_cast<int16_t>(port), 0, static_cast<int16_t>(ch + 1),
                         0, static_cast<int16_t>(displayIndex));
}

bool LinkTest::WaitMessage(uint32_t message, long wParam, int count, int ms)
{
    return PumpUntil([&] { return host.Count(message, wParam) >= count; }, ms);
}

// Empty when the channel has no pane.
QString LinkTest::Title(int ch) const
{
    vyrdax::CVideoPane* pane = ctrl->Pane(ch);
    return pane ? pane->LeftTitle()->Title() : QString();
}

bool LinkTest::WaitTitle(int ch, const QString& text, int ms)
{
    return PumpUntil([&] { return Title(ch) == text; }, ms);
}

namespace {

// Calls `look` before each event its object is given.
class EventLook : public QObject {
public:
    // Returning false lets each event go on to its object, so look runs just before the object
    // handles it.
    EventLook(QObject* watched, std::function<void()> look) : look_(std::move(look)) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        look_();
        return false;
    }

private:
    std::function<void()> look_;
};

} // namespace

// The title is sampled now and before every event the control gets. seen must outlive the watch,
// which a later call or DestroyControl ends.
void LinkTest::WatchTitles(int ch, std::set<QString>* seen)
{
    seen->insert(Title(ch));
    titleWatch_ = std::make_unique<EventLook>(ctrl, [this, ch, seen] { seen->insert(Title(ch)); });
}

// The watch goes first because its filter reads titles through ctrl. Returns how long the delete
// took.
std::chrono::milliseconds LinkTest::DestroyControl()
{
    titleWatch_.reset();
    const auto start = std::chrono::steady_clock::now();
    delete ctrl;
    ctrl = nullptr;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// ---- the frames the remote play-back clock paces ---------------------------------

int64_t NowMs()
{
    using namespace std::chrono;
    // The same steady-clock base as every atMs, so differences between them are wall-clock
    // milliseconds.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Shared by the hooks that record frames and by the test thread that reads them.
std::mutex pacedLock;
std::vector<Paced> paced;
} // namespace

// Stream time in milliseconds: 100 s and 250000 us give 100250.
void NotePaced(int channel, const vyrdax::FrameInfo& record)
{
    using vyrdax::FrameInfo;
    const int64_t streamMs = int64_t{record.Word(FrameInfo::kStreamTime)} * 1000 +
                             record.Word(FrameInfo::kStreamMicroseconds) / 1000;
    std::lock_guard<std::mutex> lock(pacedLock);
    paced.push_back({channel, streamMs, NowMs(), record.bytes[FrameInfo::kChannelState]});
}

void ForgetPaced()
{
    std::lock_guard<std::mutex> lock(pacedLock);
    paced.clear();
}

// from counts only this channel's frames. A from past the end yields an empty list.
std::vector<Paced> PacedSince(std::size_t from, int channel)
{
    std::vector<Paced> p;
    std::lock_guard<std::mutex> lock(pacedLock);
    for (const Paced& f : paced)
        if (f.channel == channel)
            p.push_back(f);
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(from, p.size())));
    return p;
}

// For each frame k after from, early is how far frame k was shown before the stream time of frame
// k-1 had passed on the wall clock since from. With from at stream 0 and wall 0, frame k-1 at
// stream 200 and frame k shown at 150, early is 50. Steps above maxStepMs count as skips, and
// steps of zero or less count as backs.
Pace PaceOf(const std::vector<Paced>& p, std::size_t from, int64_t maxStepMs)
{
    Pace pace;
    for (std::size_t k = from + 1; k < p.size(); ++k) {
        pace.early = std::max(pace.early, (p[k - 1].streamMs - p[from].streamMs) - (p[k].atMs - p[from].atMs));
        const int64_t step = p[k].streamMs - p[k - 1].streamMs;
        if (step > 0 && step <= maxStepMs)
            continue;
        ++(step > 0 ? pace.skips : pace.backs);
        // The text stops growing once it passes 200 characters, so the last step added can run
        // past that.
        if (pace.stepsSeen.size() < 200)
            pace.stepsSeen += " " + std::to_string(step);
    }
    return pace;
}

void ExpectEveryFrameAtItsTime(const std::vector<Paced>& p, std::size_t from, int64_t maxStepMs)
{
    const Pace pace = PaceOf(p, from, maxStepMs);
    EXPECT_LT(pace.early, kEarlyBoundMs) << p.size() - from << " frames, one " << pace.early << " ms before its time";
    EXPECT_EQ(pace.skips + pace.backs, 0) << "the stream jumped by (ms):" << pace.stepsSeen;
}


// A 600-second window from the asked time: asked 1000 takes stream times from 1000000 to 1599999
// ms.
bool FromTheAskedTime(const Paced& f, std::time_t asked)
{
    return f.streamMs >= int64_t{asked} * 1000 && f.streamMs < (int64_t{asked} + 600) * 1000;
}

namespace {
std::mutex receiveHoldLock;
std::condition_variable receiveHoldChanged;
// holdReceive is the test's request and receiveHeld is the receive thread's report that it is
// parked.
bool holdReceive = false, receiveHeld = false; // under receiveHoldLock
} // namespace

// Releasing wakes the parked thread. Holding takes effect at that thread's next call to
// WaitWhileTheReceiveThreadIsHeld.
void HoldTheReceiveThread(bool hold)
{
    std::unique_lock<std::mutex> lock(receiveHoldLock);
    holdReceive = hold;
    receiveHoldChanged.notify_all();
}

// Waits up to withinMs for the receive thread to report that it is parked.
bool TheReceiveThreadIsHeld(int withinMs)
{
    std::unique_lock<std::mutex> lock(receiveHoldLock);
    return receiveHoldChanged.wait_for(lock, std::chrono::milliseconds(withinMs), [] { return receiveHeld; });
}

// Parks the calling thread while a hold is requested. receiveHeld is true only while it is parked.
void WaitWhileTheReceiveThreadIsHeld()
{
    std::unique_lock<std::mutex> lock(receiveHoldLock);
    if (!holdReceive)
        return;
    receiveHeld = true;
    receiveHoldChanged.notify_all();
    receiveHoldChanged.wait(lock, [] { return !holdReceive; });
    receiveHeld = false;
}

// The asked time whose first play-back frame triggers a hold. Zero disarms it.
std::atomic<std::time_t> holdAfterTheFirstFrameOf{0};

// The compare-exchange lets only one frame set the hold and disarms it in the same step. The call
// that set it then parks at once, so the receive thread stops right after that frame.
void HoldAfterTheFirstFrameOfTheAskedTime(int channel, const vyrdax::FrameInfo& record)
{
    std::time_t asked = holdAfterTheFirstFrameOf.load();
    // Whole seconds only, which is enough to test the 600-second window.
    const int64_t streamMs = int64_t{record.Word(vyrdax::FrameInfo::kStreamTime)} * 1000;
    if (asked != 0 && record.IsPlayback() && FromTheAskedTime({channel, streamMs, 0, 0}, asked) &&
        holdAfterTheFirstFrameOf.compare_exchange_strong(asked, 0))
        HoldTheReceiveThread(true);
    WaitWhileTheReceiveThreadIsHeld();
}

// Pumps until a frame of the asked time appears at or after index before, and the frames since it
// span at least ms of wall time. *first gets that frame's index. It then checks that the frame
// came within kNewTimeBoundMs of askedAt, that no live frames came since before, and that no frame
// of another time followed it. Last it checks the pacing from *first.
std::vector<Paced> ExpectThePlaybackFrom(std::time_t asked, std::size_t before, int64_t askedAt, int64_t ms,
                                         std::size_t* first, int withinMs, int channel)
{
    std::vector<Paced> p;
    const bool shown = PumpUntil(
        [&] {
            p = PacedSince(0, channel);
            for (*first = before; *first < p.size() && !FromTheAskedTime(p[*first], asked); ++*first) {
            }
            // At least two frames are needed from *first for any pacing to be judged.
            return *first + 1 < p.size() && p.back().atMs - p[*first].atMs >= ms;
        },
        withinMs);
    if (!shown) {
        ADD_FAILURE() << "the asked time was never shown: " << p.size() - std::min(before, p.size())
                      << " frames paced since the ask";
        return {};
    }
    EXPECT_LT(p[*first].atMs - askedAt, kNewTimeBoundMs)
        << "the asked time was shown late, after " << *first - before << " frames of others";
    int live = 0, others = 0;
    for (std::size_t k = before; k < p.size(); ++k) {
        live += p[k].state != vyrdax::FrameInfo::kPlaybackState;
        // Frames of other times before *first are allowed. Only those after it are counted.
        others += k >= *first && !FromTheAskedTime(p[k], asked);
    }
    EXPECT_EQ(live, 0) << "live frames paced as play-back";
    EXPECT_EQ(others, 0) << "frames of another time shown after the asked time's first";
    // One clock paces every channel: this one's first frame was due by the first any showed.
    Paced clock = p[*first];
    {
        std::lock_guard<std::mutex> lock(pacedLock);
        for (const Paced& f : paced)
            if (f.atMs >= askedAt && f.atMs < clock.atMs && FromTheAskedTime(f, asked))
                clock = f;
    }
    std::vector<Paced> judged = p;
    // Moves the first frame to when its stream time fell due on the shared clock. If another
    // channel showed stream 1000000 at 500 and this first frame is stream 1000040 shown at 700, it
    // is judged as shown at 540.
    judged[*first].atMs = clock.atMs + p[*first].streamMs - clock.streamMs;
    ExpectEveryFrameAtItsTime(judged, *first);
    return p;
}

} // namespace linktest
