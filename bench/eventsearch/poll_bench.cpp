// What the monitor's passes ask of 31 DVRs that have a million events stored
// each, and what storing the answers costs the viewer, by the way a poll's
// start is chosen:
//   last stored  from the newest stored event's time, nothing more;
//   whole log    the whole log at a run's first poll, a day back at every
//                later one;
//   5 min, day   five minutes back, a day back once an hour (the monitor's).
// For a DVR that logs little (100 events a day) and one that logs a lot
// (2,886 a day), each with a full log (the last 65,536 events), the viewer
// started after 4.5 hours down and passes a minute apart. Printed per way:
// records a DVR is answered at the run's first pass, at a later pass and on
// average over an hour of passes; bytes on the links of all 31 DVRs a pass
// and a day; the memory a pass adds to the viewer (16 answers held at once,
// as the 16 polling slots hold them, then stored) and the time of its appends.
//
//   poll_bench [DIR]   31 files of 1,000,000 records (744 MB) in DIR, default
//       /tmp/vyr-poll-bench, removed at the end.
#include "EventViewer/event/EventDatabase.h"
#include "EventViewer/monitor/CEventDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDvrs = 31;
constexpr int64_t kStored = 1000000;
constexpr int64_t kLogRoom = 65536;
constexpr int kSlots = 16;
constexpr int64_t kDownSeconds = 9 * 1800;
constexpr int kPassesAnHour = 60;
constexpr int kHeaderBytes = 76;

// A DVR that logs `perDay` events evenly from 2 January 2000.
struct DvrLog {
    int64_t perDay;
    int64_t Second(int64_t k) const { return WallClockSeconds(2000, 1, 2, 0, 0, 0) + k * 86400 / perDay; }
    static uint32_t PackedAt(int64_t second)
    {
        const std::time_t at = static_cast<std::time_t>(second);
        std::tm f{};
        gmtime_r(&at, &f);
        return PackEventTime({f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec});
    }
    EventRecord Event(int64_t k) const
    {
        EventRecord r;
        r.key = static_cast<uint32_t>(k + 1);
        r.packedTime = PackedAt(Second(k));
        r.eventClass = kClassCamera;
        r.subKind = 2;
        r.channelMask = 1u << (k % 16);
        return r;
    }
    // Logged so far `logged`: what the DVR holds of it from the instant
    // `start` (0: all), oldest first.
    std::vector<EventRecord> Answer(int64_t logged, int64_t start) const
    {
        int64_t k = std::max<int64_t>(0, logged - kLogRoom);
        while (start != 0 && k < logged && Second(k) < start)
            k = std::max(k + 1, std::min(logged, (start - Second(0)) * perDay / 86400));
        std::vector<EventRecord> answer;
        for (; k < logged; ++k)
            answer.push_back(Event(k));
        return answer;
    }
    int64_t LoggedBy(int64_t second) const { return (second - Second(0)) * perDay / 86400 + 1; }
};

enum class Way { LastStored, WholeLog, Overlap };
const char* const kWayNames[] = {"last stored", "whole log", "5 min, day"};

// The start instant of a DVR's poll: the run's first, a later one, or the
// hourly one that reaches a day back.
int64_t StartOf(Way way, uint32_t lastStored, bool firstOfRun, bool hourly)
{
    switch (way) {
    case Way::LastStored: return PollStartInstant(lastStored);
    case Way::WholeLog: return firstOfRun ? 0 : OverlappingPollStart(lastStored, CEventDlg::kWideOverlapSeconds);
    case Way::Overlap:
        return OverlappingPollStart(lastStored,
                                    hourly ? CEventDlg::kWideOverlapSeconds : CEventDlg::kPollOverlapSeconds);
    }
    return 0;
}

QString DvrName(int i)
{
    return QStringLiteral("DVR%1").arg(i + 1);
}

void MakeDatabases(const QString& directory, const DvrLog& log)
{
    QDir().mkpath(directory);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(kStored) * 24);
    for (int64_t k = 0; k < kStored; ++k)
        log.Event(k).ToBytes(bytes.data() + static_cast<std::size_t>(k) * 24);
    for (int i = 0; i < kDvrs; ++i) {
        QFile file(eventdb::DatabaseFilePath(directory, DvrName(i)));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
}

struct PassCost {
    int64_t records = 0; // a DVR's answer
    double appendMs = 0; // all 31 DVRs
};

// One pass over every DVR: 16 answers held at once, then stored, as the
// slots hold them until the one writer has stored each.
PassCost Pass(const QString& directory, const DvrLog& log, Way way, int64_t stored, int64_t logged, bool firstOfRun,
              bool hourly)
{
    PassCost cost;
    const std::vector<EventRecord> answer =
        log.Answer(logged, StartOf(way, log.Event(stored - 1).packedTime, firstOfRun, hourly));
    cost.records = static_cast<int64_t>(answer.size());
    for (int first = 0; first < kDvrs; first += kSlots) {
        std::vector<std::vector<EventRecord>> held(static_cast<std::size_t>(std::min(kSlots, kDvrs - first)), answer);
        QElapsedTimer clock;
        clock.start();
        for (std::size_t j = 0; j < held.size(); ++j)
            eventdb::AppendBatch(directory, DvrName(first + static_cast<int>(j)), held[j]);
        cost.appendMs += clock.nsecsElapsed() / 1e6;
    }
    return cost;
}

// "VmRSS" or "VmHWM" (the peak since ResetPeak) of this process, in KiB.
long StatusKib(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kib = std::strtol(line + std::strlen(field) + 1, nullptr, 10);
    if (status)
        std::fclose(status);
    return kib;
}

void ResetPeak()
{
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// A viewer's run in a process of its own (the stored files' maps learnt
// anew, as at a start): its first pass, then an hour of passes a minute
// apart, the last of which reaches a day back where the way has one.
void Run(const QString& directory, const DvrLog& log, Way way)
{
    for (int i = 0; i < kDvrs; ++i)
        QFile(eventdb::DatabaseFilePath(directory, DvrName(i))).resize(kStored * 24);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::malloc_trim(0); // what the parent freed is no room for the child's
        ResetPeak();
        const long before = StatusKib("VmRSS");
        const int64_t startSecond = log.Second(kStored - 1) + kDownSeconds;
        int64_t logged = log.LoggedBy(startSecond);
        const PassCost first = Pass(directory, log, way, kStored, logged, true, false);
        int64_t hourRecords = 0;
        PassCost later, hourly;
        for (int p = 1; p <= kPassesAnHour; ++p) {
            const bool wide = p == kPassesAnHour;
            const int64_t stored = logged;
            logged = log.LoggedBy(startSecond + p * 60);
            const PassCost cost = Pass(directory, log, way, stored, logged, false, wide);
            hourRecords += cost.records;
            (wide ? hourly : later) = cost;
        }
        const double hourAverage = static_cast<double>(hourRecords) / kPassesAnHour;
        const auto linkBytes = [](double records) { return kDvrs * (records * 24 + kHeaderBytes); };
        std::printf("  %-12s first pass %6lld records (%8.0f KB for 31), later %5lld (hourly %5lld), "
                    "%7.1f a pass on average: %7.1f KB a pass, %7.1f MB a day for 31; "
                    "memory +%6.1f MiB; appends first %7.1f ms, later %6.1f ms\n",
                    kWayNames[static_cast<int>(way)], static_cast<long long>(first.records),
                    linkBytes(static_cast<double>(first.records)) / 1e3, static_cast<long long>(later.records),
                    static_cast<long long>(hourly.records), hourAverage, linkBytes(hourAverage) / 1e3,
                    linkBytes(hourAverage) * 24 * 60 / 1e6, (StatusKib("VmHWM") - before) / 1024.0, first.appendMs,
                    later.appendMs);
        std::fflush(stdout);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1); // the DVRs' readings are the PC's
    tzset();
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/vyr-poll-bench");
    std::printf("%d DVRs of %lld stored events each, a full log of %lld, the viewer down %.1f h, passes a minute "
                "apart\n",
                kDvrs, static_cast<long long>(kStored), static_cast<long long>(kLogRoom), kDownSeconds / 3600.0);
    for (const int64_t perDay : {100, 2886}) {
        const DvrLog log{perDay};
        std::printf("a DVR logging %lld events a day:\n", static_cast<long long>(perDay));
        MakeDatabases(directory, log);
        for (Way way : {Way::LastStored, Way::WholeLog, Way::Overlap})
            Run(directory, log, way);
    }
    QDir(directory).removeRecursively();
    return 0;
}
