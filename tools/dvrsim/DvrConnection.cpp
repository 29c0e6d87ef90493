/*
 * Serves one simulated DVR client over its socket with two threads. readerLoop reads each
 * fixed-size header, checks the magic, handles login, channel mask, commands, PTZ and sound
 * packets, and answers on the same socket. writerLoop wakes at the frame period, the sound period
 * or an explicit wake, and streams looped video frames, sound blocks and keep-alives. The two
 * threads share session state under stateLock_, signalled through wake_ and wakeWriter_, and every
 * outgoing packet is written whole under sendLock_ so replies never interleave with frames.
 * closeLink, from either thread, logs once and stops both; start is called once, and join waits
 * for both threads.
 */
#include "DvrConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace dvrsim {

namespace {

// The link's own time-out for a packet that has started to move.
constexpr int kPacketTimeoutMs = 60000;
// A refused client gets this long to read the refusal before the close.
constexpr int kRefusalLingerMs = 2000;
// Size of each random burst that the garbage fault sends in place of a tick's frames.
constexpr std::size_t kGarbageBurst = 4096;
// Record count that the bad-count fault puts into an event-log reply, with that many generated
// records.
constexpr std::uint32_t kBadEventCount = 100000;
// One byte over the largest media payload the reader itself accepts; the oversize fault writes
// this into a video header's length.
constexpr std::uint32_t kOversizeLength = kMaxMediaPayload + 1;
// Channel number written into the single frame of the bad-channel fault.
constexpr std::uint32_t kBadChannel = 99;

// Reads the 32-bit word at offset through getU32 and reinterprets it as signed, so a word of
// 0xFFFFFFFF logs as -1.
std::int32_t signedWord(const PacketHeader& h, std::size_t offset)
{
    return static_cast<std::int32_t>(getU32(&h[offset]));
}

// Two upper-case hex digits per byte, high nibble first: bytes 0x0A 0xF3 give "0AF3", and n of 0
// gives an empty string.
std::string hexBytes(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Reason text for CLOSE lines; the trailing return covers a value outside the listed enumerators.
const char* resultName(IoResult r)
{
    switch (r) {
    case IoResult::Ok: return "ok";
    case IoResult::Closed: return "peer";
    case IoResult::TimedOut: return "timeout";
    case IoResult::Stopped: return "stop";
    case IoResult::Failed: return "error";
    }
    return "error";
}

}  // namespace

// The random generator is seeded from the connection number as number × 7919 + 1, so connection 1
// starts from 7920 and each connection's garbage stream is repeatable. position_ and
// channelFrames_ hold one counter per possible channel, all starting at 0.
DvrConnection::DvrConnection(SimContext& context, Socket socket, int number)
    : ctx_(context), opt_(context.options), socket_(std::move(socket)), number_(number),
      lastSend_(Clock::now()), position_(kMaxChannels, 0), channelFrames_(kMaxChannels, 0),
      sound_(kMaxChannels), random_(static_cast<std::uint32_t>(number) * 7919u + 1u)
{
}

// Stopping before joining is required: both loops leave only on stop_ or a failed socket call, so
// joining a live connection without the stop could block.
DvrConnection::~DvrConnection()
{
    requestStop();
    join();
}

// CONNECT is logged before the threads start, so it precedes every other line of this connection.
// Call this once: assigning to a std::thread that is still joinable terminates the program.
void DvrConnection::start()
{
    log("CONNECT " + peerName(socket_.fd()));
    reader_ = std::thread([this] { readerLoop(); });
    writer_ = std::thread([this] { writerLoop(); });
}

void DvrConnection::requestStop()
{
    // Set before the wake so that the writer's wait predicate and both loop conditions see it.
    stop_ = true;
    {
        // wakeWriter_ is set under stateLock_ so the notification cannot slip between the writer's
        // predicate check and its wait.
        std::lock_guard<std::mutex> lock(stateLock_);
        wakeWriter_ = true;
    }
    wake_.notify_all();
    // A reset must not be preceded by an orderly end of our side: only the
    // readers here are woken, and the close of the socket sends the reset.
    if (resetting_)
        socket_.shutdownRead();
    else
        socket_.shutdownBoth();
}

void DvrConnection::join()
{
    // The joinable checks let join run both when called directly and again from the destructor.
    if (reader_.joinable())
        reader_.join();
    if (writer_.joinable())
        writer_.join();
}

void DvrConnection::log(const std::string& text)
{
    // Every log line ends with the connection number, as in "CLOSE peer #3".
    ctx_.log.line(text + " #" + std::to_string(number_));
}

void DvrConnection::closeLink(const std::string& reason)
{
    // Both threads may close the link; the exchange lets only the first caller's reason be logged,
    // while every caller still requests the stop.
    if (!closeLogged_.exchange(true))
        log("CLOSE " + reason);
    requestStop();
}

bool DvrConnection::sendPacket(const std::uint8_t* data, std::size_t length)
{
    // The send lock keeps each packet contiguous on the wire, whether it comes from the reader's
    // replies or from the writer's stream.
    std::lock_guard<std::mutex> lock(sendLock_);
    const IoResult r = sendAll(socket_.fd(), data, length, stop_, kPacketTimeoutMs);
    // lastSend_ is updated even after a failed send; the writer's keep-alive check measures idle
    // time from it.
    lastSend_ = Clock::now();
    return r == IoResult::Ok;
}

bool DvrConnection::sendHeaderAndBody(const PacketHeader& header, const std::uint8_t* body, std::size_t length)
{
    // Header and body are joined into one buffer so that a single sendPacket call, under one hold
    // of the send lock, carries the whole packet.
    std::vector<std::uint8_t> packet(kPacketHeaderSize + length);
    std::copy(header.begin(), header.end(), packet.begin());
    if (length > 0)
        std::memcpy(packet.data() + kPacketHeaderSize, body, length);
    return sendPacket(packet.data(), packet.size());
}

// ---- reader -----------------------------------------------------------------

void DvrConnection::readerLoop()
{
    PacketHeader h{};
    while (!stop_) {
        h.fill(0);
        // The -1 sets no limit on waiting for a header to begin, so an idle client is not dropped
        // here; once a packet has started, kPacketTimeoutMs applies.
        const IoResult r = receiveAll(socket_.fd(), h.data(), h.size(), stop_, -1, kPacketTimeoutMs);
        if (r != IoResult::Ok) {
            // Any failed header read ends reading, logged as peer, timeout, stop or error.
            closeLink(resultName(r));
            break;
        }
        if (!hasMagic(h)) {
            // Without the magic the stream has lost its packet boundaries.
            log("BAD-MAGIC");
            closeLink("bad-magic");
            break;
        }
        // Type at +8 and code at +12; for sound packets the code is the payload length.
        const std::uint32_t type = getU32(&h[8]);
        const std::uint32_t code = getU32(&h[12]);
        // Login is handled in any state, so a client can log in again on the same link; a false
        // return means the login was refused or its reply failed, and reading stops.
        if (type == kPacketSession && code == kSessionLogin) {
            if (!handleLogin(h))
                break;
            continue;
        }
        bool loggedIn;
        {
            // A copy of the login flag, taken under stateLock_, serves for the rest of this
            // packet.
            std::lock_guard<std::mutex> lock(stateLock_);
            loggedIn = loggedIn_;
        }
        bool keepReading = true;
        if (type == kPacketAudio) {
            // Sound is read whole even when unwanted, to stay on packet boundaries.
            if (code == 0 || code > kMaxMediaPayload) {
                log("PACKET " + std::to_string(type) + " " + std::to_string(code));
                closeLink("bad-length");
                break;
            }
            std::vector<std::uint8_t> sound(code);
            const IoResult s = receiveAll(socket_.fd(), sound.data(), sound.size(), stop_,
                                          kPacketTimeoutMs, kPacketTimeoutMs);
            if (s != IoResult::Ok) {
                closeLink(resultName(s));
                break;
            }
            // Before login the sound packet is logged like any ignored packet; after it, with its
            // length and the signed channel word at +16.
            log(loggedIn ? "AUDIO " + std::to_string(code) + " " + std::to_string(signedWord(h, 16))
                         : "PACKET " + std::to_string(type) + " " + std::to_string(code));
        } else if (!loggedIn) {
            // Every other packet before login is only logged, and its header is dropped.
            log("PACKET " + std::to_string(type) + " " + std::to_string(code));
        } else if (type == kPacketSession && code == kSessionLogout) {
            handleLogout();
        } else if (type == kPacketPtz) {
            log("PTZ " + std::to_string(getU32(&h[16])) + " " + std::to_string(getU32(&h[24])) + " " +
                std::to_string(signedWord(h, 20)));
        } else if (type == kPacketControl) {
            // A new mask replaces the old one, marks channels to restart at a key frame, and wakes
            // the writer so the first frames go out without waiting for the next tick.
            if (code == kControlChannelMask) {
                const std::uint32_t mask = getU32(&h[16]);
                log("MASK " + hexWord(mask));
                std::lock_guard<std::mutex> lock(stateLock_);
                mask_ = mask;
                restartChannels_ = true;
                wakeWriter_ = true;
                wake_.notify_all();
            } else {
                // Only handleCommand can end reading here; PTZ, logout and unknown packets keep
                // the loop going.
                keepReading = handleCommand(h);
            }
        } else {
            log("PACKET " + std::to_string(type) + " " + std::to_string(code));
        }
        if (!keepReading)
            break;
    }
    // finished() reports true only once both this flag and writerDone_ are set.
    readerDone_ = true;
}

bool DvrConnection::handleLogin(const PacketHeader& h)
{
    // Fixed fields: an 8-byte ID at +16, an 8-byte password at +24, the session kind at +36 and
    // the audio option at +44; the configured credentials are cut to 8 bytes so the comparison
    // matches.
    const std::string id = fixedText(&h[16], 8);
    const std::string password = fixedText(&h[24], 8);
    const std::uint32_t kind = getU32(&h[36]);
    const std::uint32_t audio = getU32(&h[44]);
    const bool accepted = id == cutTo(opt_.user, 8) && password == cutTo(opt_.password, 8);
    log("LOGIN " + escapedText(id) + " " + escapedText(password) + " " + std::to_string(kind) + " " +
        std::to_string(audio) + (accepted ? " ACCEPT" : " REFUSE"));

    PacketHeader reply = makeHeader(kPacketSession, accepted ? kLoginAccepted : kLoginRefused);
    if (accepted) {
        // Rights take bits 0-3 and the signal type starts at bit 16, so right 15 with signal type
        // 1 gives 0x0001000F.
        putU32(&reply[32], static_cast<std::uint32_t>(opt_.right & 0xF) |
                               static_cast<std::uint32_t>(opt_.resolvedSignalType()) << 16);
        putU32(&reply[40], static_cast<std::uint32_t>(opt_.resolvedDvrType()));
    }
    if (!sendPacket(reply.data(), reply.size())) {
        closeLink("send");
        return false;
    }
    if (!accepted) {
        // Half-close, then let the client read the refusal and hang up first,
        // so that the reply is not lost to a reset.
        ::shutdown(socket_.fd(), SHUT_WR);
        // Drains whatever the client still sends, dropping it, until the client closes (recv
        // returns 0), the socket errors, kRefusalLingerMs runs out or a stop is requested.
        std::uint8_t sink[256];
        const auto until = Clock::now() + std::chrono::milliseconds(kRefusalLingerMs);
        while (Clock::now() < until &&
               waitReadable(socket_.fd(), stop_, kStopPollMs) == IoResult::Ok &&
               ::recv(socket_.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        closeLink("login-refused");
        return false;
    }
    std::lock_guard<std::mutex> lock(stateLock_);
    // A remote session kind gets no live stream, only what play-back commands start. mask_ returns
    // to 0, so no channel is sent until the client sends a mask.
    loggedIn_ = true;
    liveAllowed_ = kind != kSessionKindRemote;
    streaming_ = liveAllowed_ ? Streaming::Live : Streaming::Nothing;
    mask_ = 0;
    // The restart and wake make the first frames after a mask start at key frames without a tick's
    // delay.
    restartChannels_ = true;
    wakeWriter_ = true;
    wake_.notify_all();
    return true;
}

void DvrConnection::handleLogout()
{
    // Logout does not wake the writer; the next tick sees loggedIn_ false and sends nothing.
    log("LOGOUT");
    std::lock_guard<std::mutex> lock(stateLock_);
    loggedIn_ = false;
    mask_ = 0;
    streaming_ = Streaming::Nothing;
}

bool DvrConnection::handleCommand(const PacketHeader& h)
{
    // The command number is the header code at +12; the log shows +16 and +20 as signed words and
    // +24..+31 as hex.
    const std::uint32_t command = getU32(&h[12]);
    log("CMD " + std::to_string(command) + " " + std::to_string(signedWord(h, 16)) + " " +
        std::to_string(signedWord(h, 20)) + " " + hexBytes(&h[24], 8));
    if (command == kCmdSetupUpload)
        return handleSetupUpload();  // the record follows whatever the fault
    // Under the silence fault, the other commands are logged but never answered.
    if (opt_.fault == Fault::Silence)
        return true;
    switch (command) {
    case kCmdSetupRequest:
        // Argument words: the setup request's channel comes from +20, the event and search times
        // from +24, the search day-list flag from +28, and the play-back time from +16.
        replySetup(getU32(&h[20]));
        break;
    case kCmdEventLog:
        replyEvents(getU32(&h[24]));
        break;
    case kCmdSearch:
        replySearch(getU32(&h[24]), getU32(&h[28]) != 0);
        break;
    case kCmdPlaybackFromTime:
    case kCmdPlayFrameByFrame:
    case kCmdFastForward:
    case kCmdRewind:
    case kCmdPause:
    case kCmdStop:
    case kCmdPlay:
        handlePlaybackCommand(command, getU32(&h[16]));
        break;
    default:
        break;  // forwarded commands (6, 7, 13, 16, 17, 20, 21, ...) are only logged
    }
    // A reply that fails to send closes the link, which sets stop_; returning !stop_ then ends the
    // reader.
    return !stop_;
}

bool DvrConnection::handleSetupUpload()
{
    // The upload body's length is not read from the header; it is taken as the size of the record
    // that ctx_.setup holds now.
    std::vector<std::uint8_t> record(ctx_.setup.size());
    const IoResult r = receiveAll(socket_.fd(), record.data(), record.size(), stop_, kPacketTimeoutMs,
                                  kPacketTimeoutMs);
    if (r != IoResult::Ok) {
        closeLink(std::string("setup-upload ") + resultName(r));
        return false;
    }
    if (!ctx_.options.setupUploadFile.empty()) {
        // The file is rewritten whole before the log line, so a test that waits for SETUP-UPLOAD
        // can read the file at once.
        std::ofstream out(ctx_.options.setupUploadFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    log("SETUP-UPLOAD " + std::to_string(record.size()) + " " +
        hexWord(crc32Of(record.data(), record.size())));
    // put replaces the shared record, so later setup requests from every connection get the
    // uploaded bytes.
    ctx_.setup.put(std::move(record));
    return true;
}

void DvrConnection::replySetup(std::uint32_t channel)
{
    const std::vector<std::uint8_t> record = ctx_.setup.get();
    PacketHeader h = makeHeader(kPacketControl, kReplySetupRecord);
    // The requested channel is echoed at +16; the body is the whole current setup record.
    putU32(&h[16], channel);
    log("REPLY SETUP " + std::to_string(record.size()));
    if (!sendHeaderAndBody(h, record.data(), record.size()))
        closeLink("send");
}

void DvrConnection::replyEvents(std::uint32_t packedTime)
{
    // The events file is read again at each request, so a test can add
    // events between polls; one that cannot be read serves the start's list.
    std::vector<EventRecord> current;
    std::string error;
    const bool reread = !opt_.eventsFile.empty() && loadEvents(opt_.eventsFile, current, error);
    if (!opt_.eventsFile.empty() && !reread)
        log("EVENTS-FILE " + error);
    // The packed time from +24 selects, through eventsSince, which records go out.
    std::vector<EventRecord> records = eventsSince(reread ? current : ctx_.events, packedTime);
    if (opt_.fault == Fault::BadCount) {
        log(std::string("FAULT ") + faultName(opt_.fault));
        // The bad-count fault replaces the list with 100000 generated records, so the count at +16
        // and the body still agree.
        records = generateEvents(static_cast<int>(kBadEventCount), opt_.channels, std::time(nullptr));
    }
    PacketHeader h = makeHeader(kPacketControl, kReplyEventList);
    putU32(&h[16], static_cast<std::uint32_t>(records.size()));
    // Records are laid end to end, kEventRecordSize bytes each; an empty list sends a header with
    // count 0 and no body.
    std::vector<std::uint8_t> body(records.size() * kEventRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy(records[i].begin(), records[i].end(), body.begin() + static_cast<long>(i * kEventRecordSize));
    log("REPLY EVENTS " + std::to_string(records.size()));
    // A positive eventRate sends the reply through sendPaced; otherwise it goes out in one write.
    const bool sent = opt_.eventRate > 0 ? sendPaced(h, body) : sendHeaderAndBody(h, body.data(), body.size());
    if (!sent)
        closeLink("send");
}

bool DvrConnection::sendPaced(const PacketHeader& header, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> packet(header.begin(), header.end());
    packet.insert(packet.end(), body.begin(), body.end());
    // A tenth of a second's bytes at a time, held against other packets so
    // that none lands inside this one.
    std::lock_guard<std::mutex> lock(sendLock_);
    // step is a tenth of the rate, at least 1 byte. At 1000 bytes a second, 100 bytes go out and
    // the thread sleeps until 100 ms after the start; because each sleep targets the total sent so
    // far, the average rate holds even when a write is slow.
    const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(opt_.eventRate) / 10);
    const Clock::time_point start = Clock::now();
    // A stop part-way through ends the loop early, and the final return then reports false.
    for (std::size_t at = 0; at < packet.size() && !stop_;) {
        const std::size_t n = std::min(step, packet.size() - at);
        if (sendAll(socket_.fd(), packet.data() + at, n, stop_, kPacketTimeoutMs) != IoResult::Ok)
            return false;
        at += n;
        lastSend_ = Clock::now();
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(at) * 1000000 /
                                                                         opt_.eventRate));
    }
    return !stop_;
}

void DvrConnection::replySearch(std::uint32_t packedTime, bool dayList)
{
    // The flag from +28 chooses between the day's time list and the month table.
    const std::vector<std::uint8_t> body =
        dayList ? ctx_.calendar.dayTimeList(packedTime) : ctx_.calendar.monthTable(packedTime);
    const PacketHeader h = makeHeader(kPacketControl, kReplySearch);
    log(dayList ? "REPLY DAY" : "REPLY MONTH");
    if (!sendHeaderAndBody(h, body.data(), body.size()))
        closeLink("send");
}

double DvrConnection::playbackTimeNow() const
{
    // In tcp pace, time advances one frame interval per counted tick, scaled by speed: 60 ticks at
    // 30 fps and speed 2 put it 4 s past the anchor. In real pace it follows the steady clock
    // since playAnchorWall_.
    if (playPaused_)
        return playAnchorTime_;
    if (opt_.playbackByTcp)
        return playAnchorTime_ + playSpeed_ * static_cast<double>(playTicks_) / opt_.fps;
    const double elapsed = std::chrono::duration<double>(Clock::now() - playAnchorWall_).count();
    return playAnchorTime_ + playSpeed_ * elapsed;
}

bool DvrConnection::sendingAsFastAsRead() const
{
    // When this holds, frames go out back to back, limited only by the socket; with no mask, a
    // pause or the silence fault, the writer keeps its timed wait.
    return opt_.playbackByTcp && loggedIn_ && streaming_ == Streaming::Playback && !playPaused_ && mask_ != 0 &&
           opt_.fault != Fault::Silence;
}

bool DvrConnection::beginDuePlayback(Clock::time_point now)
{
    // Nothing happens until a command 14 is pending and its seek delay has passed; until then live
    // video, where allowed, goes on.
    if (!seeking_ || now < seekEnd_)
        return false;
    seeking_ = false;
    streaming_ = Streaming::Playback;
    playAnchorTime_ = seekTime_;
    playAnchorWall_ = now;
    playTicks_ = 0;
    playSpeed_ = 1;
    playPaused_ = false;
    // Play-back always begins at speed 1, unpaused, anchored at the requested time, with channels
    // restarted at key frames.
    restartChannels_ = true;
    log("PLAYBACK " + std::to_string(seekTime_));
    return true;
}

void DvrConnection::handlePlaybackCommand(std::uint32_t command, std::uint32_t time)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    // Command 14 only records the seek. With a seekMs of 0, the immediate beginDuePlayback starts
    // play-back at once; otherwise the writer, woken here, times its wait to seekEnd_.
    if (command == kCmdPlaybackFromTime) {
        seeking_ = true;
        seekTime_ = time;
        seekEnd_ = Clock::now() + std::chrono::milliseconds(opt_.seekMs);
        beginDuePlayback(Clock::now());
        wakeWriter_ = true;
        wake_.notify_all();
        return;
    }
    // Stop also cancels a seek that is still pending, even before play-back has begun.
    if (command == kCmdStop)
        seeking_ = false;
    if (streaming_ != Streaming::Playback)
        return;
    // The play-back time is re-anchored at its current value before the speed changes, so time
    // stays continuous. At speed 1, 5 s after an anchor of 1000, a fast-forward re-anchors at 1005
    // and runs at speed 2 from there.
    playAnchorTime_ = playbackTimeNow();
    playAnchorWall_ = Clock::now();
    playTicks_ = 0;
    switch (command) {
    case kCmdPlay:
    case kCmdPlayFrameByFrame:
        playSpeed_ = 1;
        playPaused_ = false;
        log("PLAYBACK SPEED 1");
        break;
    case kCmdFastForward:
        playSpeed_ = 2;
        playPaused_ = false;
        log("PLAYBACK SPEED 2");
        break;
    case kCmdRewind:
        playSpeed_ = -2;
        playPaused_ = false;
        log("PLAYBACK SPEED -2");
        break;
    case kCmdPause:
        playPaused_ = true;
        log("PLAYBACK PAUSE");
        break;
    case kCmdStop:
        // Stop returns to live streaming when the session allows it, else to nothing, with
        // channels restarted at key frames.
        streaming_ = liveAllowed_ ? Streaming::Live : Streaming::Nothing;
        restartChannels_ = true;
        log("PLAYBACK STOP");
        break;
    default:
        break;
    }
}

// ---- writer -----------------------------------------------------------------

void DvrConnection::writerLoop()
{
    // One frame interval of 1/fps seconds; 30 fps gives about 33.3 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt_.fps));
    const auto keepAlive = std::chrono::seconds(opt_.keepAliveSeconds);
    const auto soundPeriod = std::chrono::milliseconds(SimSound::kBlockMilliseconds);
    auto nextTick = Clock::now() + period;
    auto nextSound = Clock::now() + soundPeriod;
    while (!stop_) {
        bool woken = false;
        bool asFastAsRead = false;
        {
            std::unique_lock<std::mutex> lock(stateLock_);
            // The wait ends at the earliest of the next video tick, the next sound block (with
            // audio on) and the end of a pending seek.
            auto until = opt_.audio ? std::min(nextTick, nextSound) : nextTick;
            if (seeking_)
                until = std::min(until, seekEnd_);
            // Sending as fast as the client reads, the socket is the only wait.
            if (!sendingAsFastAsRead())
                wake_.wait_until(lock, until, [this] { return stop_.load() || wakeWriter_; });
            // wakeWriter_ is consumed under the lock, so each wake request triggers one immediate
            // tick.
            woken = wakeWriter_;
            wakeWriter_ = false;
            // A seek that has just come due also counts as a wake, so play-back key frames go out
            // at once.
            if (beginDuePlayback(Clock::now()))
                woken = true;
            asFastAsRead = sendingAsFastAsRead();
        }
        if (stop_)
            break;
        const auto now = Clock::now();
        if (woken || asFastAsRead) {
            // A login, channel mask or play-back start: key frames go out at once.
            streamTick();
            nextTick = now + period;
        } else if (now >= nextTick) {
            streamTick();
            // Ordinary ticks step nextTick by one period to keep the cadence despite late wakes; a
            // woken tick restarts the schedule from now.
            nextTick += period;
            if (now - nextTick > std::chrono::seconds(1))
                nextTick = now + period;  // fell far behind: skip, never burst
        }
        if (opt_.audio && now >= nextSound) {
            soundTick();
            // Sound keeps its own schedule, with the same catch-up rule as video.
            nextSound += soundPeriod;
            if (now - nextSound > std::chrono::seconds(1))
                nextSound = now + soundPeriod;
        }
        // A keep-alive goes out only after keepAliveSeconds without any send; frames update
        // lastSend_, so it mostly appears while no channel is masked. The two locks are taken one
        // after the other, never together.
        if (opt_.keepAliveSeconds > 0 && opt_.fault != Fault::Silence && !stop_) {
            bool loggedIn;
            {
                std::lock_guard<std::mutex> lock(stateLock_);
                loggedIn = loggedIn_;
            }
            Clock::time_point last;
            {
                std::lock_guard<std::mutex> lock(sendLock_);
                last = lastSend_;
            }
            if (loggedIn && Clock::now() - last >= keepAlive) {
                const PacketHeader h = makeHeader(kPacketControl, kReplyKeepAlive);
                if (!sendPacket(h.data(), h.size()))
                    closeLink("send");
            }
        }
    }
    writerDone_ = true;
}

void DvrConnection::streamTick()
{
    // playback stays false for live streaming, and stamp is set in both branches below.
    bool loggedIn, restart, playback = false;
    Streaming streaming;
    std::uint32_t mask;
    double stamp;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        loggedIn = loggedIn_;
        streaming = streaming_;
        mask = mask_;
        restart = restartChannels_;
        restartChannels_ = false;
        // Play-back time is read before the tick counter moves, so the first frame after an anchor
        // carries the anchor time. Paused play-back sends no frames, and ticks count only while a
        // mask is set, so tcp-paced time does not run ahead while nothing is sent.
        if (streaming_ == Streaming::Playback) {
            playback = true;
            stamp = playbackTimeNow();
            if (playPaused_)
                streaming = Streaming::Nothing;
            else if (mask_ != 0)
                ++playTicks_;
        } else {
            // Live frames carry the system clock's time in seconds, with a fraction.
            stamp = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        }
    }
    if (!loggedIn)
        return;

    // Only channels that the 32-bit mask can select are served.
    const int served = std::min(opt_.channels, kMaskableChannels);
    // Lowest selected channel, or 0 with an empty mask; the oversize and bad-channel faults send
    // on it.
    int firstChannel = 0;
    for (int c = 0; c < served; ++c)
        if (mask & (1u << c)) {
            firstChannel = c;
            break;
        }

    // Each fault starts at most once per connection: silence at the first tick after login, the
    // others once framesSent_ reaches faultAfter. Bad-count is left out because replyEvents
    // applies it.
    if (opt_.fault != Fault::None && opt_.fault != Fault::BadCount && !faultStarted_ &&
        (opt_.fault == Fault::Silence || framesSent_ >= opt_.faultAfter)) {
        faultStarted_ = true;
        log(std::string("FAULT ") + faultName(opt_.fault));
        switch (opt_.fault) {
        case Fault::Close:
            closeLink("fault");
            return;
        case Fault::Reset:
            // Abort-on-close and resetting_ are set before closeLink, so requestStop shuts down
            // only reading and the close then sends a reset.
            socket_.abortOnClose();
            resetting_ = true;
            closeLink("reset");
            return;
        case Fault::Oversize:
            // The header states kOversizeLength, while the payload is the frame's bytes followed
            // by zeros; the channel keeps its position, and ordinary frames follow in this same
            // tick.
            if (!sendFrame(firstChannel, firstChannel, kOversizeLength, playback, stamp))
                return closeLink("send");
            break;
        case Fault::BadChannel:
            // Channel 99 goes in the header with the first channel's frame at its own length; that
            // channel's position does not advance.
            if (!sendFrame(firstChannel, static_cast<int>(kBadChannel), 0, playback, stamp))
                return closeLink("send");
            break;
        default:
            break;
        }
    }
    if (opt_.fault == Fault::Silence)
        return;
    // Once started, the garbage fault replaces every later tick's frames with 4096 random bytes.
    if (opt_.fault == Fault::Garbage && faultStarted_) {
        std::vector<std::uint8_t> junk(kGarbageBurst);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(random_());
        if (!sendPacket(junk.data(), junk.size()))
            closeLink("send");
        return;
    }
    if (streaming == Streaming::Nothing)
        return;

    const int gop = ctx_.video.settings().gop;
    for (int c = 0; c < served; ++c) {
        if (!(mask & (1u << c)))
            continue;
        // On a restart, each position is rounded down to a multiple of gop, so with gop 15
        // position 37 becomes 30 and the channel starts again at the first frame of its group.
        if (restart)
            position_[c] -= position_[c] % gop;
        if (!sendFrame(c, c, 0, playback, stamp)) {
            closeLink("send");
            return;
        }
    }
}

void DvrConnection::soundTick()
{
    std::uint32_t mask;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Sound goes out only with live streaming, never during play-back.
        if (!loggedIn_ || streaming_ != Streaming::Live)
            return;
        mask = mask_;
    }
    const int served = std::min(opt_.channels, kMaskableChannels);
    for (int c = 0; c < served; ++c) {
        if (!(mask & (1u << c)))
            continue;
        const std::vector<std::uint8_t> block = sound_.nextBlock(c);
        // The code word carries the block's length, and the channel goes at +16.
        PacketHeader h = makeHeader(kPacketAudio, static_cast<std::uint32_t>(block.size()));
        putU32(&h[16], static_cast<std::uint32_t>(c));
        if (!sendHeaderAndBody(h, block.data(), block.size())) {
            closeLink("send");
            return;
        }
    }
}

bool DvrConnection::sendFrame(int channel, int channelInHeader, std::size_t paddedLength, bool playback,
                              double stamp)
{
    const std::vector<EncodedFrame>& loop = ctx_.video.channel(channel);
    int& position = position_[static_cast<std::size_t>(channel)];
    const EncodedFrame& frame = loop[static_cast<std::size_t>(position)];
    const std::size_t length = paddedLength ? paddedLength : frame.bytes.size();
    const LoopSettings& video = ctx_.video.settings();
    // Only ordinary frames advance the loop position and the counters, and only they may carry
    // alarm bits.
    const bool ordinary = paddedLength == 0 && channelInHeader == channel;

    PacketHeader h = makeHeader(kPacketVideo, static_cast<std::uint32_t>(length));
    // Key frames have frame type 0, others 1; the stream word is the position within its group of
    // pictures.
    putU32(&h[video::kFrameType], frame.key ? 0 : 1);
    putU32(&h[video::kStreamWord], static_cast<std::uint32_t>(position % video.gop));
    long& sent = channelFrames_[static_cast<std::size_t>(channel)];
    // The alarm bits go on every alarmEvery-th ordinary frame of the channel: with 10, on frames
    // 10, 20, 30 and so on.
    if (ordinary && opt_.alarmEvery > 0 && (sent + 1) % opt_.alarmEvery == 0)
        putU32(&h[video::kEventBits], opt_.alarmBits);
    putU32(&h[video::kChannel], static_cast<std::uint32_t>(channelInHeader));
    putU32(&h[video::kWidth], static_cast<std::uint32_t>(video.width));
    putU32(&h[video::kHeight], static_cast<std::uint32_t>(video.height));
    putU32(&h[video::kInterlace], video.interlace ? 1 : 0);
    putU32(&h[video::kFrameInterval], opt_.frameIntervalCode());
    const double whole = std::floor(stamp);
    const auto seconds = static_cast<std::time_t>(whole);
    const std::tm local = localTimeOf(seconds);
    // Date bytes: years since 2000, month 1..12, day and hour, all from the local time of the
    // whole second.
    h[video::kYear] = static_cast<std::uint8_t>(local.tm_year + 1900 - 2000);
    h[video::kYear + 1] = static_cast<std::uint8_t>(local.tm_mon + 1);
    h[video::kYear + 2] = static_cast<std::uint8_t>(local.tm_mday);
    h[video::kYear + 3] = static_cast<std::uint8_t>(local.tm_hour);
    putU32(&h[video::kStreamSeconds], static_cast<std::uint32_t>(seconds));
    // The fraction becomes microseconds: a stamp of 100.25 gives 100 s and 250000 µs.
    putU32(&h[video::kStreamMicroseconds], static_cast<std::uint32_t>((stamp - whole) * 1e6));
    putU32(&h[video::kTitleTime], video::kTitleTimeFromStamp);
    h[video::kMinute] = static_cast<std::uint8_t>(local.tm_min);
    h[video::kSecond] = static_cast<std::uint8_t>(local.tm_sec);
    // Play-back frames always carry the play-back status; live frames carry the configured status
    // kind.
    h[video::kStatusByte] = playback ? video::kStatusPlayback : static_cast<std::uint8_t>(opt_.statusKind);

    // packetBuffer_ is reused across frames. assign zero-fills it, so a padded length beyond the
    // frame's bytes leaves zeros after them, and the bounded copy never reads past the frame.
    packetBuffer_.assign(kPacketHeaderSize + length, 0);
    std::copy(h.begin(), h.end(), packetBuffer_.begin());
    std::memcpy(packetBuffer_.data() + kPacketHeaderSize, frame.bytes.data(),
                std::min(length, frame.bytes.size()));
    if (!sendPacket(packetBuffer_.data(), packetBuffer_.size()))
        return false;
    if (ordinary) {
        // The position wraps at the loop's length and advances only after a successful send.
        position = (position + 1) % static_cast<int>(loop.size());
        ++sent;
        ++framesSent_;
    }
    return true;
}

}  // namespace dvrsim
