/*
 * Converts event records between their stored bytes and their fields, packs and unpacks the DVR's
 * 32-bit time, turns a packed time into a Unix instant in the local zone, and describes a record
 * as row text. FromBytes and ToBytes cover the same 24 bytes, reserved ones included, so a record
 * read and written back keeps every byte. WallClockSeconds gives a zone-free count of seconds that
 * PollStartInstant and OverlappingPollStart use to compare local readings. ReadEventBatch unpacks
 * a count-prefixed table only after checking that the table holds all the records.
 */
#include "EventRecord.h"

#include <QStringList>

#include <ctime>

namespace {

// Little-endian: bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

EventRecord EventRecord::FromBytes(const uint8_t* b)
{
    EventRecord r;
    r.key = Read32(b);
    r.packedTime = Read32(b + 4);
    r.eventClass = static_cast<uint16_t>(b[8] | b[9] << 8);
    r.reserved10 = {b[10], b[11]};
    r.channelMask = Read32(b + 12);
    r.reserved16 = {b[16], b[17]};
    r.subKind = b[18];
    r.action = b[19];
    r.address3 = b[20];
    r.address4 = b[21];
    r.userClass = b[22];
    r.reserved23 = b[23];
    return r;
}

void EventRecord::ToBytes(uint8_t* b) const
{
    Write32(b, key);
    Write32(b + 4, packedTime);
    b[8] = static_cast<uint8_t>(eventClass);
    b[9] = static_cast<uint8_t>(eventClass >> 8);
    b[10] = reserved10[0];
    b[11] = reserved10[1];
    Write32(b + 12, channelMask);
    b[16] = reserved16[0];
    b[17] = reserved16[1];
    b[18] = subKind;
    b[19] = action;
    b[20] = address3;
    b[21] = address4;
    b[22] = userClass;
    b[23] = reserved23;
}

// Fields are not checked: year takes bits 0-5 (2000 to 2063), month bits 6-9, day 10-14, hour
// 15-19, minute 20-25 and second 26-31, so a month of 0 or 13 to 15 comes out as it is.
EventTime UnpackEventTime(uint32_t packed)
{
    EventTime t;
    t.year = 2000 + static_cast<int>(packed & 0x3F);
    t.month = static_cast<int>((packed >> 6) & 0xF);
    t.day = static_cast<int>((packed >> 10) & 0x1F);
    t.hour = static_cast<int>((packed >> 15) & 0x1F);
    t.minute = static_cast<int>((packed >> 20) & 0x3F);
    t.second = static_cast<int>((packed >> 26) & 0x3F);
    return t;
}

// Each field is masked to its width, so a value out of range wraps; year 2064 packs as 2000.
uint32_t PackEventTime(const EventTime& t)
{
    return (uint32_t(t.year - 2000) & 0x3F) | (uint32_t(t.month) & 0xF) << 6 | (uint32_t(t.day) & 0x1F) << 10 |
           (uint32_t(t.hour) & 0x1F) << 15 | (uint32_t(t.minute) & 0x3F) << 20 | (uint32_t(t.second) & 0x3F) << 26;
}

int64_t WallClockSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 to the first of the month, counting March as the
    // year's first month so that a leap day falls at a year's end.
    const int64_t m = month - 1; // may run past a year, as mktime allows
    // Carries a month outside 1..12 into the year: month 14 of 2023 gives y 2024 and mon 2; month
    // 0 gives the previous year's 12.
    const int64_t y = year + (m >= 0 ? m / 12 : (m - 11) / 12);
    const int64_t mon = m - (y - year) * 12 + 1; // 1..12
    const int64_t yy = mon <= 2 ? y - 1 : y;
    // Rounds toward minus infinity, so years before 0 fall into the right 400-year era.
    const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const int64_t yearOfEra = yy - era * 400;
    // Days from March 1 to the first of the month: March gives 0, February (mon + 9 = 11) gives
    // 337.
    const int64_t dayOfYear = (153 * (mon > 2 ? mon - 3 : mon + 9) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Traced for 1970-01-01: yy 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, so
    // days = 584388 + 135080 - 719468 = 0.
    const int64_t days = era * 146097 + dayOfEra - 719468 + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Returns 0 when the fields are out of range or no instant can be found, so 0 also means failure.
// Day 31 passes even in February and is left to mktime.
int64_t PollStartInstant(uint32_t packed)
{
    const EventTime t = UnpackEventTime(packed);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return 0;
    const int64_t wanted = WallClockSeconds(t);
    // The local wall clock at an instant, as zone-free seconds.
    const auto reading = [](int64_t instant) {
        const std::time_t x = static_cast<std::time_t>(instant);
        std::tm local{};
        localtime_r(&x, &local);
        return WallClockSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
    };
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    // Lets mktime decide whether summer time applies.
    fields.tm_isdst = -1;
    const int64_t guess = static_cast<int64_t>(std::mktime(&fields));
    // Either instant of the repeated autumn hour shows the same reading.
    if (reading(guess) == wanted)
        return std::max<int64_t>(guess, 0);
    // A skipped reading: the latest instant that reads earlier. Readings
    // only rise within two days of a skip.
    int64_t earlier = guess - 2 * 86400;
    int64_t later = guess + 2 * 86400;
    // The binary search needs wanted inside the window, with readings rising across it; otherwise
    // no answer is given.
    if (reading(earlier) > wanted || reading(later) <= wanted)
        return 0;
    // Keeps reading(earlier) <= wanted < reading(later) until the two are one second apart. For
    // 02:30 on a night that jumps from 02:00 to 03:00, this ends on the instant that reads
    // 01:59:59.
    while (later - earlier > 1) {
        const int64_t middle = earlier + (later - earlier) / 2;
        (reading(middle) <= wanted ? earlier : later) = middle;
    }
    return std::max<int64_t>(earlier, 0);
}

int64_t OverlappingPollStart(uint32_t packed, int64_t overlapSeconds)
{
    // A time that cannot be placed gives 0, as PollStartInstant does.
    if (PollStartInstant(packed) == 0)
        return 0;
    // The overlap is taken off the wall-clock reading, not off an instant: 2024/03/01 00:00:30
    // with 60 seconds gives 2024/02/29 23:59:30.
    const int64_t before = WallClockSeconds(UnpackEventTime(packed)) - overlapSeconds;
    // Earlier readings cannot be packed, since the year is stored as an offset from 2000.
    if (before < WallClockSeconds(2000, 1, 1, 0, 0, 0))
        return 0;
    const std::time_t x = static_cast<std::time_t>(before);
    std::tm reading{};
    gmtime_r(&x, &reading); // wall-clock seconds carry no zone
    return PollStartInstant(PackEventTime({reading.tm_year + 1900, reading.tm_mon + 1, reading.tm_mday, reading.tm_hour,
                                           reading.tm_min, reading.tm_sec}));
}

QString EventTimeText(uint32_t packed)
{
    const EventTime t = UnpackEventTime(packed);
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(TwoDigits(t.month), TwoDigits(t.day), TwoDigits(t.hour), TwoDigits(t.minute), TwoDigits(t.second));
}

// Bits 0 to 15 become channels 1 to 16: mask 0x5 gives "01/03". Higher bits are ignored, and an
// empty mask gives an empty string.
QString ChannelText(uint32_t channelMask)
{
    QStringList channels;
    for (int k = 0; k < 16; ++k)
        if (channelMask & (1u << k))
            channels << TwoDigits(k + 1);
    return channels.join(QLatin1Char('/'));
}

// Only an unknown class gives no row; a camera or power record with an unknown subKind keeps a row
// with an empty event type.
EventWords DescribeEvent(const EventRecord& r)
{
    EventWords w;
    w.hasRow = true;
    switch (r.eventClass) {
    case kClassMenuChange:
        w.type = kTypeMenuChange;
        w.eventType = QStringLiteral("Menu Change");
        w.from = r.subKind == 1 ? QStringLiteral("Network") : QStringLiteral("DVR");
        break;
    case kClassNetworkConnect:
        w.type = kTypeNetworkConnect;
        w.eventType = QStringLiteral("Network Connect");
        w.from = r.userClass == 15 ? QStringLiteral("Admin") : QStringLiteral("Guest");
        w.ip = QStringLiteral("%1.%2.%3.%4")
                   .arg(r.subKind, 3, 10, QLatin1Char('0'))
                   .arg(r.action, 3, 10, QLatin1Char('0'))
                   .arg(r.address3, 3, 10, QLatin1Char('0'))
                   .arg(r.address4, 3, 10, QLatin1Char('0'));
        break;
    case kClassCamera:
        switch (r.subKind) {
        case 1: w.type = kTypeVideoLoss; w.eventType = QStringLiteral("Video Loss"); break;
        case 2: w.type = kTypeMotion; w.eventType = QStringLiteral("Motion"); break;
        case 3: w.type = kTypeSensor; w.eventType = QStringLiteral("Sensor"); break;
        default: break;
        }
        w.channel = ChannelText(r.channelMask);
        break;
    case kClassPower:
        if (r.subKind == 10) {
            w.type = kTypePowerOn;
            w.eventType = QStringLiteral("DVR Power On");
        } else if (r.subKind == 11) {
            w.type = kTypePowerOff;
            w.eventType = QStringLiteral("DVR Power Off");
        }
        break;
    case kClassBackupHistory:
        w.eventType = QStringLiteral("Backup History");
        break;
    case kClassRecord:
        w.type = kTypeRecord;
        // Any action other than 20 is shown as a stop, and only a start lists channels.
        w.eventType = r.action == 20 ? QStringLiteral("Record Start") : QStringLiteral("Record Stop");
        switch (r.subKind) {
        case 19: w.from = QStringLiteral("Network"); break;
        case 22: w.from = QStringLiteral("Schedule"); break;
        case 23: w.from = QStringLiteral("Manual"); break;
        default: break;
        }
        if (r.action == 20)
            w.channel = ChannelText(r.channelMask);
        break;
    default:
        w.hasRow = false;
        break;
    }
    return w;
}

// The table is a little-endian 32-bit count followed by that many records. The output is cleared
// first, so it is empty after a failure.
bool ReadEventBatch(const void* table, std::size_t size, std::vector<EventRecord>* records)
{
    records->clear();
    if (!table || size < 4)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(table);
    const uint32_t count = Read32(bytes);
    // The cast to size_t comes before the multiply, so a large count cannot wrap the needed size.
    // A count of 2 needs at least 4 + 2 records' bytes.
    if (count > vyrdax::kMaxEventRecords || size < 4 + std::size_t(count) * vyrdax::kEventRecordSize)
        return false;
    records->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        records->push_back(EventRecord::FromBytes(bytes + 4 + std::size_t(i) * vyrdax::kEventRecordSize));
    return true;
}
