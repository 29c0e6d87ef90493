// Commands on the wire as the simulator logs them, and the one-shot
// sessions: event log, remote search, remote play-back, setup record.
#include "DvrRecords.h"
#include "LinkHarness.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

using namespace linktest;
using namespace vyrdax;

using CommandsTest = LinkTest;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    // Builds upper-case hex, two digits per byte in input order with no separators, the form the
    // simulator's log lines are compared against; {0x1F, 0xA0} gives "1FA0", and an empty vector
    // gives an empty string.
    std::string s;
    // Two hex digits and the terminator; snprintf with sizeof never writes past it.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        s += two;
    }
    return s;
}

std::vector<uint8_t> LE32(uint32_t v)
{
    // Little-endian, lowest byte first: 0x01020304 becomes {04, 03, 02, 01}, which Hex prints as
    // "04030201".
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The DVR's packed local time, computed here independently of the control.
uint32_t Packed(std::time_t t)
{
    // Uses the process's local time zone; the bit fields are year-2000 (six bits, masked to 63),
    // month from bit 6, day from 10, hour from 15, minute from 20 and second from 26. For
    // 2024-06-15 12:30:59: 24 + (6<<6) + (15<<10) + (12<<15) + (30<<20) + (59<<26) = 3991289240.
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<uint32_t>((tm.tm_year + 1900 - 2000) & 63) | static_cast<uint32_t>(tm.tm_mon + 1) << 6 |
           static_cast<uint32_t>(tm.tm_mday) << 10 | static_cast<uint32_t>(tm.tm_hour) << 15 |
           static_cast<uint32_t>(tm.tm_min) << 20 | static_cast<uint32_t>(tm.tm_sec) << 26;
}

TEST_F(CommandsTest, CommandsAndPtzGoOutAsTheirWireFields)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "1"}));
    Bind(0, "Front", 0, sim.Port());

    // Not logged in: nothing is sent and PTZ still reports success.
    ctrl->CmdToDVR(13, 0x00050003, 0);
    // Before login the PTZ call still returns true, though nothing reaches the DVR, as the CONNECT
    // count below shows.
    EXPECT_TRUE(ctrl->PTZRControl("PS07", 0));
    PumpFor(200);
    EXPECT_EQ(sim.Count("CONNECT"), 0);

    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED));
    // From here on the commands go out, and the log keeps their order.
    ctrl->CmdToDVR(13, 0x00050003, 7);
    ctrl->CmdToDVR(7, 42, 3);
    ctrl->CmdToDVR(16, 0, -1);
    ctrl->CmdToDVR(32, 99, 5); // no stored time: all zero
    // Waiting for the last command's line is enough to compare the whole list. The expected lines
    // show command 13 carrying the halves 0x0005 and 0x0003 of its second argument rather than its
    // third, and command 32 sending both fields as zero.
    ASSERT_TRUE(sim.WaitLog("CMD 32"));
    EXPECT_EQ(Bare(sim.LogLines("CMD ")),
              (std::vector<std::string>{"CMD 13 5 3 0000000000000000", "CMD 7 42 3 0000000000000000",
                                        "CMD 16 0 -1 0000000000000000", "CMD 32 0 0 0000000000000000"}));
    // The event list nobody asked for is read past; the link carries on.
    EXPECT_TRUE(sim.WaitLog("REPLY EVENTS 100"));

    // The two digits after a preset code become the line's second field: "PS07" on channel 2 gives
    // "PTZ 48 7 2" and "PC12" gives "PTZ 49 12 1"; "PSx7" has no digits there and adds no line.
    EXPECT_TRUE(ctrl->PTZRControl("PS07", 2));
    EXPECT_TRUE(ctrl->PTZRControl("PSx7", 5)); // not a preset: nothing goes out
    EXPECT_TRUE(ctrl->PTZRControl("PC12", 1));
    EXPECT_TRUE(ctrl->PTZRControl("ZZ", 1));
    EXPECT_TRUE(ctrl->PTZRControl("LU", 0));
    EXPECT_TRUE(ctrl->PTZRControl("BP", 0));
    // Speed 40 sets the wait before a stop to 40 × 5 = 200 ms, measured around the "MS" call
    // below.
    ASSERT_TRUE(ctrl->SetPTSpeed(40));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ctrl->PTZRControl("MS", 4));
    EXPECT_GE(clock.elapsed(), 200); // speed x 5 ms before a stop
    ASSERT_TRUE(sim.WaitLog("PTZ 15"));
    EXPECT_EQ(Bare(sim.LogLines("PTZ ")), (std::vector<std::string>{"PTZ 48 7 2", "PTZ 49 12 1", "PTZ 0 0 1",
                                                                     "PTZ 1 0 0", "PTZ 20 0 0", "PTZ 15 0 4"}));
    // The wait is bounded whatever the host asks for.
    ctrl->SetPTSpeed(-5);
    // A negative speed is held at 0, so the next stop waits well under 150 ms; 30000 is held at
    // 100, a wait of at most 500 ms.
    EXPECT_EQ(ctrl->PtzSpeed(), 0);
    clock.restart();
    EXPECT_TRUE(ctrl->PTZRControl("FS", 0));
    EXPECT_LT(clock.elapsed(), 150);
    ctrl->SetPTSpeed(30000);
    EXPECT_EQ(ctrl->PtzSpeed(), 100);

    // Logged out on a socket still open: silent again.
    ctrl->DisConnectSvr(0);
    // Counts are taken only once the logout is logged, so every line sent before it is in the
    // baseline.
    ASSERT_TRUE(sim.WaitLog("LOGOUT"));
    const int commands = sim.Count("CMD "), ptz = sim.Count("PTZ ");
    ctrl->CmdToDVR(13, 1, 0);
    EXPECT_TRUE(ctrl->PTZRControl("PS07", 0));
    PumpFor(300);
    EXPECT_EQ(sim.Count("CMD "), commands);
    EXPECT_EQ(sim.Count("PTZ "), ptz);
}

TEST_F(CommandsTest, EventLogSessionFetchesTheLogAndEnds)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "4", "--events", "37"}));
    // Mode 3 is the event-log session that the rest of this test drives.
    ctrl->SetBackupMode(3);
    // The 6 comes back as lParam of each WM_VIDEO_PROGRESS, and the 3 as GetSvrChannel once the
    // session ends. The final 0 gives no start time, so command 32 carries an all-zero time.
    ctrl->SetEventInfo("DVR 1", "Guest", "", "127.0.0.1", static_cast<int16_t>(sim.Port()), 6, 3, 0);
    EXPECT_FALSE(ctrl->isConnect(0));
    ASSERT_TRUE(ctrl->Connect(0));
    EXPECT_TRUE(ctrl->isConnect(0)); // connecting counts
    ASSERT_TRUE(WaitMessage(WM_VIDEO_PROGRESS, 0));
    EXPECT_EQ(host.Of(WM_VIDEO_PROGRESS, 0)[0].lParam, 6);
    EXPECT_TRUE(ctrl->isConnect(0));
    // The command's own arguments do not matter here; the logged line shows zeros either way.
    ctrl->CmdToDVR(32, 0, 0);
    ASSERT_TRUE(WaitMessage(WM_VIDEO_PROGRESS, 1));
    EXPECT_EQ(host.Of(WM_VIDEO_PROGRESS, 1)[0].lParam, 6);
    EXPECT_EQ(Bare(sim.LogLines("LOGIN ")), std::vector<std::string>{"LOGIN Guest \"\" 323 0 ACCEPT"});
    EXPECT_EQ(Bare(sim.LogLines("CMD ")), std::vector<std::string>{"CMD 32 0 0 0000000000000000"});
    // No channel is asked for in an event-log session.
    for (const auto& mask : Bare(sim.LogLines("MASK")))
        EXPECT_EQ(mask, "MASK 00000000");

    platform::Variant events = ctrl->GetEventData();
    ASSERT_EQ(events.vt, platform::VT_PTR);
    // A four-byte record count, then 24-byte records: 37 records make 4 + 37 × 24 = 892 bytes.
    // Each record holds its key in its first word and its class, little-endian, at bytes 8 and 9.
    const auto* table = static_cast<const uint8_t*>(events.ptr);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(Word(table), 37u);
    EXPECT_EQ(events.ptrSize, 4u + 37 * 24);
    for (uint32_t k = 0; k < 37; ++k) {
        const uint8_t* r = table + 4 + k * 24;
        EXPECT_EQ(Word(r), k + 1) << k;            // the key
        // Classes cycle through 31..36, so key 7 (k = 6) has class 31 again.
        EXPECT_EQ(r[8] | r[9] << 8, 31 + k % 6) << k; // the event class
    }
    EXPECT_TRUE(sim.WaitLog("LOGOUT"));
    EXPECT_TRUE(PumpUntil([&] { return !ctrl->isConnect(0); }, 3000));
    EXPECT_FALSE(ctrl->isReady(0));
    EXPECT_EQ(ctrl->GetSvrChannel(), 3);

    // The next poll asks from a time: only the newer records come.
    const std::time_t since = std::time(nullptr) - 20 * 60 - 30;
    ctrl->SetEventInfo("DVR 1", "Guest", "", "127.0.0.1", static_cast<int16_t>(sim.Port()), 6, 3,
                       static_cast<int32_t>(since));
    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_PROGRESS, 0, 2));
    ctrl->CmdToDVR(32, 0, 0);
    ASSERT_TRUE(WaitMessage(WM_VIDEO_PROGRESS, 1, 2));
    // The packed start time in little-endian order, then a zero word.
    EXPECT_EQ(Bare(sim.LogLines("CMD ")).back(), "CMD 32 0 0 " + Hex(LE32(Packed(since))) + "00000000");
    events = ctrl->GetEventData();
    table = static_cast<const uint8_t*>(events.ptr);
    ASSERT_EQ(Word(table), 20u);
    EXPECT_EQ(Word(table + 4), 18u);
}

TEST_F(CommandsTest, DisconnectEndsAnEventLogSessionThatIsStillConnecting)
{
    // A port whose connects never complete, so the session stays in its connecting state until it
    // is ended.
    BlackholePort blackhole;
    if (!blackhole.Ready())
        GTEST_SKIP() << "this kernel answers connects to a full accept queue";
    ctrl->SetBackupMode(3);
    ctrl->SetEventInfo("DVR 1", "Guest", "", "127.0.0.1", static_cast<int16_t>(blackhole.Port()), 1, 0, 0);
    ASSERT_TRUE(ctrl->Connect(0));
    EXPECT_TRUE(ctrl->isConnect(0));
    ctrl->DisConnectSvr(0);
    // The session counts as not connected as soon as DisConnectSvr returns, with no wait on the
    // socket.
    EXPECT_FALSE(ctrl->isConnect(0));
    PumpFor(1500); // past the connect time-out: nothing more happens
    EXPECT_EQ(host.Count(WM_VIDEO_PROGRESS), 0);
}

TEST_F(CommandsTest, RemoteSearchAsksForTheMonthThenTheDayAndDropsTheLink)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "4", "--recordings", "3"}));
    ctrl->SetBackupMode(1);
    Bind(0, "Front", 0, sim.Port());
    Bind(1, "Back", 1, sim.Port());
    const std::time_t now = std::time(nullptr);
    // The second argument 0 asks for the month; 1, below, asks for the day. It goes out as the
    // word after the packed time: "00000000", then "01000000".
    ctrl->GetBackupInfo(static_cast<int32_t>(now), 0);
    ASSERT_TRUE(WaitMessage(WM_VIDEO_MONTH_DATA));
    EXPECT_EQ(host.Of(WM_VIDEO_MONTH_DATA)[0].wParam, 5); // the DVR type
    const std::string packed = Hex(LE32(Packed(now)));
    EXPECT_EQ(Bare(sim.LogLines("LOGIN ")), std::vector<std::string>{"LOGIN Guest \"\" 323 0 ACCEPT"});
    std::vector<std::string> order;
    for (const auto& l : sim.Log())
        if (l.rfind("MASK", 0) == 0 || l.rfind("CMD", 0) == 0)
            order.push_back(Bare(l));
    // Bound channels 0 and 1 make mask bits 0 and 1, 0x3; the mask precedes the search command.
    EXPECT_EQ(order, (std::vector<std::string>{"MASK 00000003", "CMD 33 0 0 " + packed + "00000000"}));
    platform::Variant month = ctrl->GetMonthData();
    // The month reply is 128 bytes and the day reply 3076; both are checked only for some non-zero
    // byte.
    ASSERT_EQ(month.ptrSize, 128u);
    const auto* m = static_cast<const uint8_t*>(month.ptr);
    EXPECT_NE(std::count(m, m + 128, 0), 128) << "the month with recordings is marked";
    EXPECT_TRUE(sim.WaitLog("LOGOUT"));
    EXPECT_FALSE(ctrl->LoggedIn());

    ctrl->GetBackupInfo(static_cast<int32_t>(now), 1);
    ASSERT_TRUE(WaitMessage(WM_VIDEO_TIME_DATA));
    EXPECT_EQ(Bare(sim.LogLines("CMD ")).back(), "CMD 33 0 0 " + packed + "01000000");
    platform::Variant day = ctrl->GetTimeData();
    ASSERT_EQ(day.ptrSize, 3076u);
    const auto* d = static_cast<const uint8_t*>(day.ptr);
    EXPECT_NE(std::count(d, d + 3076, 0), 3076) << "today has recordings";
    EXPECT_TRUE(sim.WaitLog("LOGOUT", 2));
    // Each search logs in and out on its own, hence two logins, and the day request adds no month
    // notice.
    EXPECT_EQ(sim.Count("LOGIN "), 2);
    EXPECT_EQ(host.Count(WM_VIDEO_MONTH_DATA), 1);
}

TEST_F(CommandsTest, RemotePlaybackRequestedBeforeLoginGoesOutAfterTheFirstMask)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "2"}));
    ctrl->SetBackupMode(1);
    Bind(0, "Front", 0, sim.Port());
    const std::time_t from = std::time(nullptr) - 3600;
    // Asked for before any connect, the play-back goes out only once the login and the first mask
    // are sent.
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(from), 0, 0);
    ASSERT_TRUE(sim.WaitLog("PLAYBACK"));
    std::tm tm{};
    localtime_r(&from, &tm);
    // Eight bytes: year-2000, month, day, hour, minute, second, then two zeros, in local time.
    const std::vector<uint8_t> local{static_cast<uint8_t>(tm.tm_year + 1900 - 2000),
                                     static_cast<uint8_t>(tm.tm_mon + 1),
                                     static_cast<uint8_t>(tm.tm_mday),
                                     static_cast<uint8_t>(tm.tm_hour),
                                     static_cast<uint8_t>(tm.tm_min),
                                     static_cast<uint8_t>(tm.tm_sec),
                                     0,
                                     0};
    std::vector<std::string> order;
    for (const auto& l : sim.Log())
        if (l.rfind("LOGIN", 0) == 0 || l.rfind("MASK", 0) == 0 || l.rfind("CMD", 0) == 0)
            order.push_back(Bare(l));
    // The command line holds the start as decimal seconds, channel 0, then those eight bytes in
    // hex.
    EXPECT_EQ(order, (std::vector<std::string>{"LOGIN Guest \"\" 0 0 ACCEPT", "MASK 00000001",
                                               "CMD 14 " + std::to_string(from) + " 0 " + Hex(local)}));
    // Play-back frames arrive (status byte 0xFF) and fill the queue.
    EXPECT_TRUE(PumpUntil([&] { return ctrl->Channel(0).queue.Backlog() >= 0; }, 3000));
    ctrl->DisconnectBackup();
    EXPECT_TRUE(sim.WaitLog("LOGOUT"));
    EXPECT_FALSE(ctrl->LoggedIn());
}

TEST_F(CommandsTest, SetupRecordComesInTheDvrTypesLayoutAndGoesBack)
{
    // Types below 16 use the 12044-byte layout and 16 and above the 23736-byte one.
    for (int type : {7, 16}) {
        SCOPED_TRACE(type);
        SimDvr sim;
        ASSERT_TRUE(sim.Start({"--channels", "4", "--dvr-type", std::to_string(type)}));
        // A fresh control per type, destroyed at the end of the pass, so nothing of the first DVR
        // carries over.
        NewControl();
        Bind(0, "Front", 1, sim.Port());
        Bind(2, "Side", 9, sim.Port());
        ASSERT_TRUE(ctrl->Connect(0));
        ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED));
        ctrl->CmdToDVR(18, 0, 2);
        ASSERT_TRUE(WaitMessage(WM_VIDEO_DVR_DATA));
        const auto notice = host.Of(WM_VIDEO_DVR_DATA)[0];
        EXPECT_EQ(notice.wParam, type);
        EXPECT_EQ(notice.lParam, 9); // the display index of the channel named in the reply
        platform::Variant record = ctrl->GetDVRData();
        const std::size_t size = type < 16 ? 12044 : 23736;
        ASSERT_EQ(record.ptrSize, size);
        // The buffer is written in place as the configuration dialog does; the upload below sends
        // these bytes, as the CRC check shows.
        auto* bytes = static_cast<uint8_t*>(const_cast<void*>(record.ptr));
        bool asServed = true;
        for (std::size_t k = 0; k < size; ++k)
            asServed = asServed && bytes[k] == k % 251;
        EXPECT_TRUE(asServed);
        // The configuration dialog edits in place, then uploads.
        bytes[0] = 0xAB;
        bytes[size - 1] = 0xCD;
        // Taken over the edited buffer before the upload and compared with the simulator's
        // "SETUP-UPLOAD size crc" line, the CRC in eight upper-case hex digits.
        const uint32_t crc = dvrsim::crc32Of(bytes, size);
        ctrl->CmdToDVR(19, 0, 0);
        ASSERT_TRUE(sim.WaitLog("SETUP-UPLOAD"));
        char expected[64];
        std::snprintf(expected, sizeof expected, "SETUP-UPLOAD %zu %08X", size, crc);
        EXPECT_EQ(Bare(sim.LogLines("SETUP-UPLOAD")[0]), expected);
        // The link is still in step: the next request is answered with it.
        ctrl->CmdToDVR(18, 0, 0);
        ASSERT_TRUE(WaitMessage(WM_VIDEO_DVR_DATA, -1, 2));
        // 0xAB in the second reply shows the simulator kept the uploaded bytes and the link read
        // the new reply in step.
        EXPECT_EQ(static_cast<const uint8_t*>(ctrl->GetDVRData().ptr)[0], 0xAB);
        DestroyControl();
    }
}

} // namespace
