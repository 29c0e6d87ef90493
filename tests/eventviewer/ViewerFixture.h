#pragma once
// The event viewer in the test process: a temporary program directory, the
// control registered in a temporary registry, the document, frame and view.
#include "EventViewer/CEventViewerDoc.h"
#include "EventViewer/CMainFrame.h"
#include "EventViewer/monitor/CEventDlg.h"
#include "EventViewer/view/CVyrNVRView.h"
#include "MonitorFixture.h"
#include "SimProcess.h"
#include "platform/Component.h"
#include "tests/support/ViewerTestBase.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// An event log file for dvrsim's --events-file (or a database file): the
// records, 24 bytes each, in order; `append` adds them to what is there.
inline void WriteEventsFile(const QString& path, const std::vector<EventRecord>& records, bool append = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
    for (const EventRecord& r : records) {
        uint8_t bytes[24];
        r.ToBytes(bytes);
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes), 24), 24);
    }
}

// The keys of a database file's records, in their order.
inline std::vector<uint32_t> StoredKeys(const QString& path)
{
    std::vector<uint32_t> keys;
    for (const EventRecord& r : eventdb::ReadAll(path))
        keys.push_back(r.key);
    return keys;
}

// How many lines of the simulator's log begin with `start`.
inline int LogLinesStartingWith(const SimProcess& sim, const std::string& start)
{
    int lines = 0;
    for (const std::string& line : sim.logLines())
        lines += line.rfind(start, 0) == 0;
    return lines;
}

// The reading of wall-clock seconds (counted as if there were no time
// zone), as a DVR's clock shows it.
inline EventTime ReadingOf(int64_t seconds)
{
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm f{};
    gmtime_r(&at, &f);
    return {f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
}

class ViewerFixture : public testsupport::ViewerTestBase {
protected:
    void SetUp() override { EnterProgramDirectory("evtest", VYRDAX_LIBRARY); }
    void TearDown() override
    {
        setenv("VYR_TEST_TIME_DIVISOR", "20", 1);
        unsetenv("VYR_TEST_INTERVAL_DIVISOR");
        frame.reset();
        document.reset();
        LeaveProgramDirectory();
    }
    // Writes the site list: one DVR per (name, port, password); a pass
    // every `intervalMinutes` when given.
    void WriteSites(const std::vector<std::tuple<QString, int, QString>>& dvrs, int maxPolling = 5,
                    int intervalMinutes = 0)
    {
        SettingsDocument doc(ViewerVariant::Event, dir.path());
        doc.OnNewDocument();
        doc.deviceList.clear(); // a list written before is replaced
        for (const auto& [name, port, password] : dvrs) {
            auto dvr = std::make_unique<CDVR>(name, 3, CDVR::DeviceDVR, QString(), CDVR::AddressFixed,
                                              std::array<uint8_t, 4>{127, 0, 0, 1}, port, 0, 0, "Guest", password,
                                              1);
            dvr->SetPollingFlag(1);
            doc.deviceList.push_back(std::move(dvr));
        }
        doc.databaseDirectory = dir.filePath("DB");
        doc.searchDatabaseDirectory = doc.databaseDirectory;
        doc.eventSettings.maximumPolling = static_cast<uint16_t>(maxPolling - 1);
        doc.eventSettings.eventWords = {1, 1, 1, 1, 1, 1, 1, 1};
        if (intervalMinutes > 0) {
            doc.eventSettings.intervalNumber = static_cast<uint16_t>(intervalMinutes - 1);
            doc.eventSettings.intervalUnit = 0;
        }
        ASSERT_TRUE(doc.SaveSettingsFiles().ok());
    }
    // For tests in which every answering DVR must answer in time: the
    // product's own time-outs (180 s per DVR, 10 s for a login reply) or
    // those divided by `divisor`, so that a machine loaded by other builds
    // does not turn a slow answer into a failure. Set before the first
    // start: the control takes its time-outs once per run.
    static void RelaxTimeouts(int divisor = 1)
    {
        setenv("VYR_TEST_TIME_DIVISOR", std::to_string(divisor).c_str(), 1);
    }
    void Start(int startMode = 0)
    {
        document = std::make_unique<CVyrNVRDoc>();
        document->OnNewDocument();
        frame = std::make_unique<CMainFrame>(document.get(), startMode, dir.path());
        frame->show();
        frame->View()->OnInitialUpdate();
        // A loaded machine can run the start-up timers late; a pass started
        // before them would have its first poll cleared.
        PumpUntil([this] { return !frame->View()->StartUpPending(); }, 30000);
    }
    // The viewer on these sites, once the start-up timers of its view ran.
    void StartOn(const std::vector<std::tuple<QString, int, QString>>& sites, int maxPolling = 5)
    {
        WriteSites(sites, maxPolling);
        Start();
        Pump(200);
    }
    // One polling pass, from Tracking to its end (or `timeoutMs`).
    bool RunPass(int timeoutMs)
    {
        CEventDlg* monitor = Monitor();
        monitor->OnStop();
        monitor->OnTracking();
        return PumpUntil([&] { return !monitor->Idle(); }, 5000) &&
               PumpUntil([&] { return monitor->Idle(); }, timeoutMs);
    }
    bool CloseAndWait(int timeoutMs = 10000)
    {
        frame->close();
        return PumpUntil([this] { return !frame->isVisible(); }, timeoutMs);
    }
    // Closed and gone, so that the next Start opens a viewer anew.
    bool CloseAndForget()
    {
        const bool closed = CloseAndWait();
        frame.reset();
        document.reset();
        return closed;
    }
    CVyrNVRView* View() { return frame->View(); }
    CEventDlg* Monitor() { return frame->View()->Monitor(); }

    std::unique_ptr<CVyrNVRDoc> document;
    std::unique_ptr<CMainFrame> frame;
};
