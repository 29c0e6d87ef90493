/*
 * Polls a list of DVRs for their event logs, stores each new batch in the per-DVR event database
 * on a worker thread, and shows the fresh records live. A pass runs OnTracking, then
 * StartPollingPass, then HandOutRows and PollDvr, which give each due row a free control instance
 * with its own time-out. The instance's notices come back through OnInstanceNotice: StartWriteDb
 * copies the fetched batch and starts StartWriter, or leaves the row "Ready" for
 * DispatchPendingWrites. The writer thread queues its outcome under outcomeLock_ and posts
 * WM_EVENT_WRITE_DONE, which OnWriteDone handles on the widget's thread. The shared counters
 * started_, done_ and active_, the per-row rowStates_, the slots_ table, writerState_ (-1 no
 * writer yet this pass, 0 writing, 1 free) and pass_ together decide when a pass ends and which
 * late answers to ignore.
 */
#include "CEventDlg.h"

#include "EventViewer/event/EventDatabase.h"
#include "MonitorTexts.h"
#include "EventViewer/view/EventListColumns.h"
#include "platform/MessageBox.h"
#include "viewercore/model/SettingsDocument.h"
#include "viewercore/widgets/SkinFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>

#include <cstdlib>

using namespace monitor;

namespace {

// Posted by the writer thread once its outcome is queued; OnMessage turns it into OnWriteDone.
constexpr uint32_t WM_EVENT_WRITE_DONE = platform::WM_USER + 0x300;

// kColumnSlot is hidden and holds the instance slot the row was last handed to.
enum DvrColumns { kColumnName = 0, kColumnTime = 1, kColumnStatus = 2, kColumnSlot = 3 };
// Only the columns this file addresses by name; the full order is the one MakeEventRow fills.
enum LiveColumns { kLiveIndex = 0, kLiveDvrName = 1, kLiveId = 2, kLiveTime = 4 };

// The variable is read as a decimal number, and anything outside 2..1000 gives 1, so the result is
// always a usable divisor. For example, unset, "0", "abc" (strtol gives 0) or "5000" all give 1,
// and "10" gives 10.
int DivisorFrom(const char* variable)
{
    const char* text = std::getenv(variable);
    const long divisor = text ? std::strtol(text, nullptr, 10) : 1;
    return divisor > 1 && divisor <= 1000 ? static_cast<int>(divisor) : 1;
}

// Tests shorten the per-DVR time-out the way the control's own time-outs
// are shortened.
int TestTimeDivisor()
{
    return DivisorFrom("VYR_TEST_TIME_DIVISOR");
}

// Tests that press the buttons around scheduled passes shorten the polling
// interval, whose shortest setting is a minute, and the hour between passes
// that reach a day back, on their own: the time-out tests keep the schedule
// an operator sets.
int TestIntervalDivisor()
{
    return DivisorFrom("VYR_TEST_INTERVAL_DIVISOR");
}

// A live-list row: "Index" and "ID" sort as numbers, the rest as bytes with
// the DVR name breaking ties.
class LiveItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Index and ID compare as numbers, so "9" sorts before "10". Every other column compares the
    // first 264 Latin-1 bytes, with the DVR name breaking ties. An item that is not in a tree
    // sorts by column 0.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == kLiveIndex || column == kLiveId)
            return text(column).toLongLong() < other.text(column).toLongLong();
        const QByteArray a = text(column).toLatin1().left(264);
        const QByteArray b = other.text(column).toLatin1().left(264);
        if (a != b)
            return a < b;
        return text(kLiveDvrName).toLatin1() < other.text(kLiveDvrName).toLatin1();
    }
};

} // namespace

// Nothing is polled here; OnInitDialog fills the rows. timers_ routes its ids to OnTimer, while
// rowTimers_ uses the row index as the id and routes it to OnRowTimeOut.
CEventDlg::CEventDlg(SettingsDocument* document, PollingInstances* instances, std::function<void()> saveSettings,
                     QWidget* parent)
    : QWidget(parent), document_(document), instances_(instances), saveSettings_(std::move(saveSettings)),
      timers_(this, [this](unsigned id) { OnTimer(id); }),
      rowTimers_(this, [this](unsigned row) { OnRowTimeOut(row); })
{
    setObjectName(QString::number(IDD_EVENT_MONITOR));
    // For example, a divisor of 10 makes every per-DVR time-out a tenth of kPollTimeoutMs.
    pollTimeoutMs_ = kPollTimeoutMs / TestTimeDivisor();
    intervalDivisor_ = TestIntervalDivisor();
    // The interval between passes that reach a day back shrinks with the same divisor as the
    // polling interval.
    widePollEvery_ = std::chrono::milliseconds(kWidePollEveryMs / intervalDivisor_);
    // An empty directory read from the settings never becomes a path here.
    databaseDirectory_ =
        document_->databaseDirectory.isEmpty() ? DefaultDatabaseDirectory() : document_->databaseDirectory;
    CreateControls();
}

CEventDlg::~CEventDlg()
{
    // The writer thread's lambda uses this (outcomeLock_, outcomes_ and the posted message), so it
    // has to end before the members go.
    Shutdown();
}

void CEventDlg::Shutdown()
{
    // stopRequested_ keeps new passes from starting, and idle_ makes later ticks, notices and
    // outcomes be ignored, before the wait.
    stopRequested_ = true;
    idle_ = true;
    JoinWriter();
}

void CEventDlg::JoinWriter()
{
    // Not joinable when no writer has started or it has been joined already, so this can be called
    // any number of times.
    if (writer_.joinable())
        writer_.join();
}

// ---- controls -----------------------------------------------------------------

void CEventDlg::CreateControls()
{
    dvrList_ = new QTreeWidget(this);
    dvrList_->setObjectName(QString::number(IDC_DVR_LIST));
    dvrList_->setHeaderLabels({"DVR Name", "Time", "Status", ""});
    dvrList_->setRootIsDecorated(false);
    dvrList_->setColumnWidth(kColumnName, 130);
    // The time column is at least 140 pixels, or wider if the text needs it.
    dvrList_->setColumnWidth(kColumnTime, std::max(140, TimeColumnWidth(dvrList_)));
    dvrList_->setColumnWidth(kColumnStatus, 140);
    dvrList_->setColumnHidden(kColumnSlot, true);
    dvrList_->setContextMenuPolicy(Qt::CustomContextMenu);
    dvrList_->setGeometry(10, 10, 430, 220);
    QObject::connect(dvrList_, &QTreeWidget::itemClicked, this,
                     [this](QTreeWidgetItem* item, int) { ShowConnectionText(item); });
    // A right-click anywhere on the DVR list toggles every row's check instead of opening a menu.
    QObject::connect(dvrList_, &QWidget::customContextMenuRequested, this, [this] { ToggleAllChecks(); });

    connectionText_ = new QLabel(this);
    connectionText_->setObjectName(QString::number(IDC_CONNECTION_TEXT));
    connectionText_->setGeometry(10, 234, 430, 20);

    auto label = [this](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 20);
    };
    label("Maximum Polling No.", 450, 10, 130);
    maxPolling_ = new QComboBox(this);
    maxPolling_->setObjectName(QString::number(IDC_MAX_POLLING));
    for (int i = 1; i <= 16; ++i)
        maxPolling_->addItem(QString::number(i));
    maxPolling_->setGeometry(585, 10, 60, 22);
    // Index 0 means one DVR at a time, up to 16; maxActive_ follows the combo at once, even during
    // a pass.
    QObject::connect(maxPolling_, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     [this](int index) { maxActive_ = index + 1; });

    label("Polling Interval", 450, 38, 130);
    intervalNumber_ = new QComboBox(this);
    intervalNumber_->setObjectName(QString::number(IDC_INTERVAL_NUMBER));
    for (int i = 1; i <= 60; ++i)
        intervalNumber_->addItem(QString::number(i));
    intervalNumber_->setGeometry(585, 38, 60, 22);
    intervalUnit_ = new QComboBox(this);
    intervalUnit_->setObjectName(QString::number(IDC_INTERVAL_UNIT));
    // Unit index 0 counts the interval in minutes and index 1 in hours; TakeControlValues turns
    // the pair into intervalMs_.
    intervalUnit_->addItems({"min", "hour"});
    intervalUnit_->setGeometry(650, 38, 65, 22);

    // The rows are in EventType order, 20 pixels apart from y 68, so shown_ and beeps_ can be
    // indexed by the type DescribeEvent gives. A combo index of 1 (Beep) makes that type beep.
    for (int type = 0; type < kEventTypeCount; ++type) {
        const int y = 68 + type * 20;
        auto* check = new QCheckBox(kEventTypeNames[type], this);
        check->setObjectName(QString::number(kShowCheckIds[type]));
        check->setGeometry(450, y, 130, 19);
        QObject::connect(check, &QCheckBox::toggled, this, [this, type](bool on) { shown_[type] = on; });
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(kAlarmComboIds[type]));
        combo->addItems({kAlarmOff, kAlarmBeep});
        combo->setGeometry(585, y, 70, 19);
        QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                         [this, type](int index) { beeps_[type] = index == 1; });
        showChecks_[type] = check;
        alarmCombos_[type] = combo;
    }
    allEvent_ = new QPushButton("All Event", this);
    allEvent_->setObjectName(QString::number(IDC_ALL_EVENT));
    allEvent_->setGeometry(665, 68, 75, 22);
    QObject::connect(allEvent_, &QPushButton::clicked, this, [this] { OnAllEvent(); });

    tracking_ = new QPushButton("Tracking", this);
    tracking_->setObjectName(QString::number(IDC_TRACKING));
    tracking_->setGeometry(760, 10, 110, 28);
    QObject::connect(tracking_, &QPushButton::clicked, this, [this] { OnTracking(); });
    stop_ = new QPushButton("Stop", this);
    stop_->setObjectName(QString::number(IDC_STOP));
    stop_->setGeometry(760, 44, 110, 28);
    QObject::connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
    scrollButton_ = new QPushButton("Scroll On/Off", this);
    scrollButton_->setObjectName(QString::number(IDC_SCROLL));
    scrollButton_->setGeometry(760, 78, 110, 28);
    // StartPollingPass turns scrolling back on at every pass.
    QObject::connect(scrollButton_, &QPushButton::clicked, this, [this] { scroll_ = !scroll_; });

    summary_ = new QLabel(this);
    summary_->setObjectName(QString::number(IDC_SUMMARY));
    summary_->setGeometry(450, 234, 540, 20);

    eventList_ = new QTreeWidget(this);
    eventList_->setObjectName(QString::number(IDC_EVENT_LIST));
    // The column order has to match the QStringList MakeEventRow builds and the LiveColumns
    // values.
    eventList_->setHeaderLabels({"Index", "DVR Name", "ID", "Event Type", "Time", "From", "IP Addresss", "Channel"});
    eventList_->setRootIsDecorated(false);
    eventList_->setUniformRowHeights(true);
    eventList_->setAllColumnsShowFocus(true);
    eventList_->setColumnWidth(0, 110);
    for (int c = 1; c < 8; ++c)
        eventList_->setColumnWidth(c, 120);
    eventList_->setColumnWidth(kLiveTime, TimeColumnWidth(eventList_));
    eventList_->header()->setSectionsClickable(true);
    // Header clicks go through SortEventList, which refuses to sort while polls are outstanding.
    QObject::connect(eventList_->header(), &QHeaderView::sectionClicked, this,
                     [this](int column) { SortEventList(column); });
}

void CEventDlg::resizeEvent(QResizeEvent*)
{
    // The live list fills the page below the settings.
    eventList_->setGeometry(10, 263, std::max(100, width() - 17), std::max(50, height() - 263 - 10));
}

// Rebuilds the DVR rows from the document's device list. rowStates_, lastStoredTime_ and
// widePollDue_ are indexed by the same row number. A DVR with no stored record shows "0", and its
// stored time of 0 makes its first poll ask for every event.
void CEventDlg::OnInitDialog()
{
    RestoreAlarmSettings();
    // Creates the directory and any missing parents, and leaves an existing one as it is.
    QDir().mkpath(databaseDirectory_);
    dvrList_->clear();
    rowStates_.clear();
    lastStoredTime_.clear();
    widePollDue_.clear();
    for (const auto& dvr : document_->deviceList) {
        auto* item = new QTreeWidgetItem(dvrList_);
        item->setText(kColumnName, dvr->name);
        item->setCheckState(kColumnName, dvr->PollingFlag() ? Qt::Checked : Qt::Unchecked);
        const std::optional<EventRecord> last = eventdb::LastStoredRecord(databaseDirectory_, dvr->name);
        item->setText(kColumnTime, last ? EventTimeText(last->packedTime) : QStringLiteral("0"));
        rowStates_.emplace_back();
        lastStoredTime_.push_back(last ? last->packedTime : 0);
        // A start is no reason to reach back: the first hour's passes ask
        // for what is new, as every other pass does.
        widePollDue_.push_back(std::chrono::steady_clock::now() + widePollEvery_);
    }
    // intervalMs_ is only set here, not by a combo signal, so the restored values are taken
    // explicitly.
    TakeControlValues();
}

// Stored values are combo indices, clamped to each combo's range. Each event word is 0 for hidden,
// 2 for shown with a beep, and any other non-zero value for shown without one: for example, 2
// gives a checked box with "Beep" selected.
void CEventDlg::RestoreAlarmSettings()
{
    const EventViewerSettings& s = document_->eventSettings;
    maxPolling_->setCurrentIndex(std::min<int>(s.maximumPolling, 15));
    intervalNumber_->setCurrentIndex(std::min<int>(s.intervalNumber, 59));
    intervalUnit_->setCurrentIndex(std::min<int>(s.intervalUnit, 1));
    for (int type = 0; type < kEventTypeCount; ++type) {
        const uint16_t word = s.eventWords[static_cast<std::size_t>(type)];
        showChecks_[type]->setChecked(word != 0);
        alarmCombos_[type]->setCurrentIndex(word == 2 ? 1 : 0);
    }
}

void CEventDlg::SaveAlarmSettings()
{
    EventViewerSettings& s = document_->eventSettings;
    s.maximumPolling = static_cast<uint16_t>(maxPolling_->currentIndex());
    s.intervalNumber = static_cast<uint16_t>(intervalNumber_->currentIndex());
    s.intervalUnit = static_cast<uint16_t>(intervalUnit_->currentIndex());
    for (int type = 0; type < kEventTypeCount; ++type) {
        const bool shown = showChecks_[type]->isChecked();
        s.eventWords[static_cast<std::size_t>(type)] =
            shown ? (alarmCombos_[type]->currentText() == kAlarmOff ? 1 : 2) : 0;
    }
    // Persisting is left to the callback, which may be empty.
    if (saveSettings_)
        saveSettings_();
}

void CEventDlg::TakeControlValues()
{
    maxActive_ = maxPolling_->currentIndex() + 1;
    const int number = intervalNumber_->currentIndex() + 1;
    // For example, "5" with "hour" is 5 * 1000 * 3600 = 18,000,000 ms, or 300,000 with a divisor
    // of 60. The largest value, 60 hours, is 216,000,000, which still fits an int.
    intervalMs_ = number * 1000 * (intervalUnit_->currentIndex() == 1 ? 3600 : 60) / intervalDivisor_;
    for (int type = 0; type < kEventTypeCount; ++type) {
        shown_[type] = showChecks_[type]->isChecked();
        beeps_[type] = alarmCombos_[type]->currentText() == kAlarmBeep;
    }
}

void CEventDlg::OnAllEvent()
{
    // Each click flips between all types shown and none, and the choice is saved at once.
    allEventSet_ = !allEventSet_;
    for (QCheckBox* check : showChecks_)
        check->setChecked(allEventSet_);
    SaveAlarmSettings();
}

void CEventDlg::ToggleAllChecks()
{
    // Flips every row's check together; the choice reaches the devices' polling flags at the next
    // pass start.
    rightClickChecked_ = !rightClickChecked_;
    for (int row = 0; row < RowCount(); ++row)
        SetRowChecked(row, rightClickChecked_);
}

void CEventDlg::ShowConnectionText(QTreeWidgetItem* item)
{
    // -1 for an item that is not a top-level row of this list.
    const int row = dvrList_->indexOfTopLevelItem(item);
    if (row < 0 || row >= static_cast<int>(document_->deviceList.size())) {
        connectionText_->setText(kStatusNoDvr);
        return;
    }
    const CDVR& dvr = *document_->deviceList[static_cast<std::size_t>(row)];
    if (dvr.addressType == CDVR::AddressFixed)
        connectionText_->setText(QString(kFixedAddressText).arg(dvr.addressText, dvr.loginId).arg(dvr.port));
    else
        connectionText_->setText(QString(kLookupAddressText).arg(dvr.loginId).arg(dvr.port));
}

// ---- rows ---------------------------------------------------------------------

int CEventDlg::RowCount() const
{
    return dvrList_->topLevelItemCount();
}

QString CEventDlg::RowText(int row, int column) const
{
    const QTreeWidgetItem* item = dvrList_->topLevelItem(row);
    // An absent row reads as empty text, so it looks like a due row to Status.
    return item ? item->text(column) : QString();
}

QString CEventDlg::Status(int row) const
{
    return RowText(row, kColumnStatus);
}

void CEventDlg::SetStatus(int row, const QString& text)
{
    if (QTreeWidgetItem* item = dvrList_->topLevelItem(row))
        item->setText(kColumnStatus, text);
}

bool CEventDlg::RowChecked(int row) const
{
    const QTreeWidgetItem* item = dvrList_->topLevelItem(row);
    return item && item->checkState(kColumnName) == Qt::Checked;
}

void CEventDlg::SetRowChecked(int row, bool checked)
{
    if (QTreeWidgetItem* item = dvrList_->topLevelItem(row))
        item->setCheckState(kColumnName, checked ? Qt::Checked : Qt::Unchecked);
}

QString CEventDlg::SummaryText() const
{
    return summary_->text();
}

void CEventDlg::WriteSummary(const char* format)
{
    // The format takes three arguments, in the order done_, results_, notResponding_.
    summary_->setText(QString(format).arg(done_).arg(results_).arg(notResponding_));
}

// ---- the pass -------------------------------------------------------------------

void CEventDlg::OnTracking()
{
    // Clears an earlier stop so that this pass and the ones after it run.
    stopRequested_ = false;
    StartPollingPass();
}

void CEventDlg::StartPollingPass()
{
    // While readyToStart_ is false this call only arms the ready timer, greys "Tracking" and
    // returns; OnTimer sets the flag and calls again.
    if (stopRequested_)
        return;
    tracking_->setEnabled(false);
    if (!readyToStart_) {
        timers_.SetTimer(kTimerReadyToStart, kReadyToStartMs);
        return;
    }
    // Cleared so that the next pass waits for the ready timer again.
    readyToStart_ = false;
    alarmMuted_ = false;
    notResponding_ = 0;
    for (int row = 0; row < RowCount(); ++row) {
        if (row < static_cast<int>(document_->deviceList.size()))
            document_->deviceList[static_cast<std::size_t>(row)]->SetPollingFlag(RowChecked(row) ? 1 : 0);
        SetStatus(row, QString());
        rowTimers_.KillTimer(static_cast<unsigned>(row));
    }
    // Each pass starts every row unfinished with no write failures.
    rowStates_.assign(static_cast<std::size_t>(RowCount()), RowState{});
    eventList_->clear();
    results_ = 0;
    scroll_ = true;
    idle_ = false;
    // pass_ lets OnWriteDone tell outcomes of an earlier pass's writer apart from this pass's.
    ++pass_;

    for (int slot = 0; slot < PollingInstances::kSlots; ++slot)
        FreeSlot(slot);
    active_ = 0;
    // No writer has started in this pass yet, so StartWriteDb writes the first batch directly.
    writerState_ = -1;
    TakeControlValues();
    started_ = done_ = 0;
    HandOutRows();
    // This timer keeps filling freed slots until PassFinished holds.
    timers_.SetTimer(kTimerHandOut, kHandOutMs);
    SaveAlarmSettings();
}

// Walks the rows in order and polls only checked rows whose status is empty; any status means
// polling, finished or failed. It stops at maxActive_, or at the first NoFreeSlot, which leaves
// the rest for the next tick. A Consumed row (no DVR, invalid name) finishes without taking a
// place: with maxActive_ 2 and rows 0 to 3 checked but row 1 invalid, rows 0 and 2 are handed out.
void CEventDlg::HandOutRows()
{
    for (int row = 0; row < RowCount() && active_ < maxActive_ && !idle_; ++row) {
        if (!RowChecked(row) || !Status(row).isEmpty())
            continue;
        const PollResult result = PollDvr(row);
        if (result == PollResult::NoFreeSlot)
            break;
        if (result == PollResult::Handed)
            ++active_;
    }
}

CEventDlg::PollResult CEventDlg::PollDvr(int row)
{
    // A row past the device list has no DVR to poll, so it is finished without counting toward
    // started_ or done_.
    if (row >= static_cast<int>(document_->deviceList.size())) {
        SetStatus(row, kStatusNoDvr);
        rowStates_[static_cast<std::size_t>(row)].finished = true;
        return PollResult::Consumed;
    }
    const CDVR& dvr = *document_->deviceList[static_cast<std::size_t>(row)];
    if (!eventdb::IsUsableDvrName(dvr.name)) {
        // Its events could not be stored under this name.
        SetStatus(row, kStatusInvalidName);
        rowStates_[static_cast<std::size_t>(row)].finished = true;
        return PollResult::Consumed;
    }
    int slot = 0;
    while (slot < PollingInstances::kSlots && slots_[static_cast<std::size_t>(slot)].busy)
        ++slot;
    // The row keeps its empty status, so HandOutRows tries it again later.
    if (slot == PollingInstances::kSlots)
        return PollResult::NoFreeSlot;
    PollSlot& s = slots_[static_cast<std::size_t>(slot)];
    s.busy = true;
    s.row = row;
    s.dvrName = RowText(row, kColumnName);
    // The previous poll's records would otherwise be stored a second time.
    s.batch.clear();

    // From the DVR's own clock reading of its last stored event, not from
    // the text, which a clock change on the PC would move; a little before
    // it, or a day once an hour, as the DVR's clock may have gone back
    // since. The duplicate test keeps out what is stored already.
    const auto now = std::chrono::steady_clock::now();
    // A reference: setting it puts off this row's next wide poll by widePollEvery_.
    std::chrono::steady_clock::time_point& widePollDue = widePollDue_[static_cast<std::size_t>(row)];
    const bool wide = now >= widePollDue;
    if (wide)
        widePollDue = now + widePollEvery_;
    // With a stored time of 0 the start is 0, so every event is asked for.
    const long startTime = static_cast<long>(OverlappingPollStart(
        lastStoredTime_[static_cast<std::size_t>(row)], wide ? kWideOverlapSeconds : kPollOverlapSeconds));
    // A DVR whose address is looked up gets an empty address.
    const QString address = dvr.addressType == CDVR::AddressFixed ? dvr.addressText : QString();
    // The slot number is what comes back in lParam with every notice from this instance.
    instances_->SetEventInfo(slot, s.dvrName, dvr.loginId, dvr.password, address, static_cast<short>(dvr.port),
                             static_cast<short>(slot), static_cast<short>(row), startTime);
    // Each handed poll counts once in started_; PassFinished compares it with done_.
    ++started_;
    rowTimers_.SetTimer(static_cast<unsigned>(row), pollTimeoutMs_);
    SetStatus(row, kStatusPolling);
    if (QTreeWidgetItem* item = dvrList_->topLevelItem(row))
        item->setText(kColumnSlot, QString::number(slot));
    // The connection proceeds on its own; its progress arrives through OnInstanceNotice.
    instances_->Connect(slot);
    return PollResult::Handed;
}

void CEventDlg::OnStop()
{
    stopRequested_ = true;
    // A pass start waiting for the ready timer, or the next pass, is called
    // off here: left to its timer it would see the stop and return with
    // "Tracking" greyed for good.
    timers_.KillTimer(kTimerReadyToStart);
    timers_.KillTimer(kTimerNextPass);
    // When nothing is running there is nothing to tear down, so the buttons just come back after
    // kButtonsMs.
    if (idle_) {
        timers_.SetTimer(kTimerEnableButtons, kButtonsMs);
        return;
    }
    stop_->setEnabled(false);
    // Once idle_ is set, later notices, timer ticks and write outcomes of this pass are ignored.
    idle_ = true;
    // Zeroed so that the next-pass check done_ == started_ holds.
    started_ = done_ = 0;
    for (int slot = 0; slot < PollingInstances::kSlots; ++slot)
        FreeSlot(slot);
    for (int row = 0; row < RowCount(); ++row)
        rowTimers_.KillTimer(static_cast<unsigned>(row));
    for (unsigned id : {kTimerHandOut, kTimerDispatch})
        timers_.KillTimer(id);
    timers_.SetTimer(kTimerEnableButtons, kButtonsMs);
}

bool CEventDlg::PassFinished() const
{
    if (done_ != started_)
        return false;
    // Finished batches can balance the count before the hand-out timer has
    // given the waiting rows an instance: the pass is over only when every
    // checked DVR has come to an end in it.
    for (int row = 0; row < RowCount(); ++row)
        if (RowChecked(row) && !rowStates_[static_cast<std::size_t>(row)].finished)
            return false;
    return true;
}

void CEventDlg::EndPass()
{
    // Any later hand-out tick would find idle_ set anyway, and it is killed here.
    idle_ = true;
    timers_.KillTimer(kTimerHandOut);
    // A pass in which no DVR answered still has a next one.
    if (!stopRequested_ && !timers_.IsActive(kTimerNextPass))
        timers_.SetTimer(kTimerNextPass, intervalMs_);
    timers_.SetTimer(kTimerEnableButtons, kButtonsMs);
}

void CEventDlg::timerEvent(QTimerEvent* event)
{
    // Every Qt timer id belongs to one of the two maps; any other goes to the base class.
    if (timers_.Dispatch(event->timerId()) || rowTimers_.Dispatch(event->timerId()))
        return;
    QWidget::timerEvent(event);
}

void CEventDlg::OnTimer(unsigned id)
{
    // The ready and next-pass timers are handled even while idle, because they start passes.
    if (id == kTimerReadyToStart) {
        timers_.KillTimer(id);
        readyToStart_ = true;
        StartPollingPass();
        return;
    }
    if (id == kTimerNextPass) {
        timers_.KillTimer(id);
        if (stopRequested_)
            return;
        // A next pass waits while a pass runs or polls are outstanding, and looks again every
        // kNextPassRetryMs.
        if (done_ == started_ && idle_)
            StartPollingPass();
        else
            timers_.SetTimer(kTimerNextPass, kNextPassRetryMs);
        return;
    }
    // Every other timer is dropped while idle; this is where the enable-buttons timer ends after
    // its one tick.
    if (idle_) {
        timers_.KillTimer(id);
        if (id == kTimerEnableButtons) {
            tracking_->setEnabled(true);
            stop_->setEnabled(true);
        }
        return;
    }
    switch (id) {
    case kTimerUnmute:
        // Ends the hold on event beeps that a not-responding DVR set.
        alarmMuted_ = false;
        break;
    case kTimerHandOut:
        HandOutRows();
        if (PassFinished())
            EndPass();
        break;
    case kTimerDispatch:
        // One tick only; DispatchPendingWrites arms it again when it is still needed.
        timers_.KillTimer(id);
        DispatchPendingWrites();
        break;
    default:
        break;
    }
}

void CEventDlg::OnRowTimeOut(unsigned rowId)
{
    rowTimers_.KillTimer(rowId);
    const int row = static_cast<int>(rowId);
    // Only a row still polling times out; StartWriteDb kills the timer once data has arrived.
    if (Status(row) != kStatusPolling)
        return;
    for (int slot = 0; slot < PollingInstances::kSlots; ++slot)
        if (slots_[static_cast<std::size_t>(slot)].busy && slots_[static_cast<std::size_t>(slot)].row == row)
            FreeSlot(slot);
    FinishDvr(row, kStatusTimeOut);
}

void CEventDlg::ReleasePollSlot(int slot)
{
    // Only a connected instance is disconnected and cleared.
    if (slot < 0 || slot >= PollingInstances::kSlots || !instances_->isConnect(slot))
        return;
    instances_->DisConnectSvr(slot);
    instances_->ClearInfo(slot);
    slots_[static_cast<std::size_t>(slot)] = PollSlot{};
}

void CEventDlg::FreeSlot(int slot)
{
    // A finished DVR's instance is free for the next row at once: the
    // control ends its session before it tells of the end.
    ReleasePollSlot(slot);
    // The slot record is emptied even when its instance was not connected.
    slots_[static_cast<std::size_t>(slot)] = PollSlot{};
}

// Ignored when idle, out of range, already finished, or already showing this text. An empty text
// sends the row back to be polled again: started_ drops by one so the counts stay balanced. Any
// other text finishes the row and counts it in done_. active_ drops in both cases.
void CEventDlg::FinishDvr(int row, const QString& text)
{
    if (idle_ || row < 0 || row >= RowCount())
        return;
    RowState& state = rowStates_[static_cast<std::size_t>(row)];
    if (state.finished || Status(row) == text)
        return;
    SetStatus(row, text);
    if (text == kStatusNotResponding) {
        // The not-responding alarm itself still plays in OnInstanceNotice; the mute only holds
        // back event beeps in OnWriteDone for kUnmuteMs.
        alarmMuted_ = true;
        timers_.SetTimer(kTimerUnmute, kUnmuteMs);
        ++notResponding_;
        if (scroll_)
            dvrList_->scrollToItem(dvrList_->topLevelItem(row));
        TakeControlValues();
    }
    if (!text.isEmpty()) {
        ++done_;
        state.finished = true;
    } else {
        --started_; // counted again when it is polled again
    }
    --active_;
    WriteSummary(kSummaryOnFinish);
}

void CEventDlg::ReportPollFailure(const QString& text, int slot)
{
    // A notice for a slot that is no longer busy is dropped.
    if (slot < 0 || slot >= PollingInstances::kSlots || !slots_[static_cast<std::size_t>(slot)].busy)
        return;
    const int row = slots_[static_cast<std::size_t>(slot)].row;
    rowTimers_.KillTimer(static_cast<unsigned>(row));
    FreeSlot(slot);
    // A link error other than 0 or 1 gives an empty text here, so the row is polled again.
    FinishDvr(row, text);
}

void CEventDlg::OnInstanceNotice(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    const int slot = static_cast<int>(lParam);
    if (slot < 0 || slot >= PollingInstances::kSlots)
        return;
    // Progress stage 0 is answered with the event-log command, 1 means the data is ready, 2
    // reports a port error, and 3 reports no response and sounds the alarm.
    if (message == vyrdax::WM_VIDEO_PROGRESS) {
        switch (wParam) {
        case 0:
            instances_->CmdToDVR(slot, kCommandEventLog, 0);
            break;
        case 1:
            if (!idle_)
                StartWriteDb(slot);
            break;
        case 2:
            ReportPollFailure(kStatusPortIncorrect, slot);
            break;
        case 3:
            ReportPollFailure(kStatusNotResponding, slot);
            PlayAlarm();
            break;
        default:
            break;
        }
    } else if (message == vyrdax::WM_VIDEO_LINK_ERROR) {
        const QString text = wParam == 0 ? kStatusReceiveError : wParam == 1 ? kStatusLoginError : QString();
        ReportPollFailure(text, slot);
    }
}

// ---- writing ----------------------------------------------------------------------

void CEventDlg::StartWriteDb(int slot)
{
    // Only a busy slot whose row is still "Polling" is accepted; the row becomes "Ready" and its
    // time-out is killed.
    if (idle_ || slot < 0 || slot >= PollingInstances::kSlots)
        return;
    PollSlot& s = slots_[static_cast<std::size_t>(slot)];
    if (!s.busy || Status(s.row) != kStatusPolling)
        return; // a late answer of a session this pass no longer waits for
    const int row = s.row;
    SetStatus(row, kStatusReady);
    if (scroll_)
        dvrList_->scrollToItem(dvrList_->topLevelItem(row));
    rowTimers_.KillTimer(static_cast<unsigned>(row));

    // The instance reuses its table at its next poll: the batch is copied now.
    const DVyrdaxTable table = instances_->GetEventData(slot);
    // A batch that does not read is reported as no event data, and the slot is freed.
    if (!ReadEventBatch(table.data, table.size, &s.batch)) {
        FreeSlot(slot);
        FinishDvr(row, kStatusNoEventData);
        return;
    }
    // After the first batch of a pass, DispatchPendingWrites starts the writer only when it is
    // free; otherwise the row waits as "Ready".
    if (writerState_ != -1) {
        DispatchPendingWrites();
        return;
    }
    StartWriter(slot);
    // The interval to the next pass counts from the first batch of this pass.
    timers_.SetTimer(kTimerNextPass, intervalMs_);
}

// StartWriter sets writerState_ to 0, so at most one writer starts per call, and the lowest
// "Ready" row goes first. Afterwards the call either ends the pass or arms the dispatch tick
// again.
void CEventDlg::DispatchPendingWrites()
{
    if (idle_)
        return;
    for (int row = 0; row < RowCount() && writerState_ == 1; ++row) {
        // Unchecked meanwhile or not, a fetched batch is stored.
        if (Status(row) != kStatusReady)
            continue;
        for (int slot = 0; slot < PollingInstances::kSlots; ++slot) {
            const PollSlot& s = slots_[static_cast<std::size_t>(slot)];
            if (s.busy && s.row == row) {
                StartWriter(slot);
                break;
            }
        }
    }
    if (PassFinished())
        EndPass();
    else
        timers_.SetTimer(kTimerDispatch, kDispatchMs);
}

// The batch, directory and name are copied into the thread, so SetDatabaseDirectory or a new poll
// of the slot cannot change what it writes.
void CEventDlg::StartWriter(int slot)
{
    if (idle_)
        return;
    PollSlot& s = slots_[static_cast<std::size_t>(slot)];
    // One writer at a time: one of an ended pass is waited for.
    JoinWriter();
    writerState_ = 0;
    SetStatus(s.row, kStatusWriteDb);
    if (scroll_)
        dvrList_->scrollToItem(dvrList_->topLevelItem(s.row));
    WriteOutcome job;
    job.pass = pass_;
    job.slot = slot;
    job.row = s.row;
    job.batch = s.batch;
    const QString directory = databaseDirectory_;
    const QString dvrName = s.dvrName;
    // The thread touches only its copies, outcomes_ under outcomeLock_, and the posted message;
    // everything else happens in OnWriteDone.
    writer_ = std::thread([this, job = std::move(job), directory, dvrName]() mutable {
        eventdb::AppendResult result = eventdb::AppendBatch(directory, dvrName, job.batch);
        job.stored = result.Stored();
        job.fresh = std::move(result.fresh);
        job.fileSize = result.fileSize;
        {
            std::lock_guard<std::mutex> lock(outcomeLock_);
            outcomes_.push_back(std::move(job));
        }
        platform::PostMessage(this, WM_EVENT_WRITE_DONE, 0, 0);
    });
}

bool CEventDlg::event(QEvent* e)
{
    // platform::HandleMessageEvent gets the first look at every event; the rest go to QWidget.
    if (platform::HandleMessageEvent(e, this))
        return true;
    return QWidget::event(e);
}

platform::LRESULT CEventDlg::OnMessage(uint32_t message, platform::WPARAM, platform::LPARAM)
{
    if (message == WM_EVENT_WRITE_DONE)
        OnWriteDone();
    return 0;
}

// Takes one outcome per message, oldest first; a message with nothing queued does nothing.
void CEventDlg::OnWriteDone()
{
    WriteOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(outcomeLock_);
        if (outcomes_.empty())
            return;
        outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
    }
    // The thread has already queued its outcome, so this join waits at most for the rest of its
    // run.
    JoinWriter();
    const int slot = outcome.slot;
    const int row = outcome.row;
    const std::vector<EventRecord>& batch = outcome.batch;
    // What was stored sets the next poll's start even when the pass has
    // ended, or the next batch would reach back past the duplicate test.
    if (outcome.stored && !batch.empty()) {
        // The last record of the batch sets both the next poll's start and the row's time text.
        lastStoredTime_[static_cast<std::size_t>(row)] = batch.back().packedTime;
        if (QTreeWidgetItem* item = dvrList_->topLevelItem(row))
            item->setText(kColumnTime, EventTimeText(batch.back().packedTime));
    }
    if (outcome.pass != pass_ || idle_)
        return; // the pass it was written for has ended
    PollSlot& s = slots_[static_cast<std::size_t>(slot)];
    const QString dvrName = s.dvrName;
    // A failed write frees the writer and the slot. If kMaxWriteTries were 3, the first two
    // failures would send the row back to be polled and the third would show the database error.
    if (!outcome.stored) {
        FreeSlot(slot);
        writerState_ = 1;
        RowState& state = rowStates_[static_cast<std::size_t>(row)];
        // Nothing is lost: an empty status polls the DVR again in this pass,
        // from its last stored event, a few times only.
        FinishDvr(row, ++state.writeFailures < kMaxWriteTries ? QString() : QString(kStatusDatabaseError));
        return;
    }
    // Choosing OK backs up the database, which stops the pass, hence the idle_ check after it.
    if (outcome.fileSize > eventdb::kSizeWarningBytes) {
        const int answer = platform::MessageBox(this, eventdb::kSizeWarningText, "Event Viewer",
                                                platform::MB_OKCANCEL | platform::MB_ICONWARNING);
        if (answer == platform::IDOK)
            BackupDatabase();
    }
    if (idle_)
        return;
    // The rows of a batch go into the list together: one at a time, a batch
    // of tens of thousands would hold the window for minutes. A batch sounds
    // the alarm once, however many of its records beep.
    QList<QTreeWidgetItem*> rows;
    bool beep = false;
    for (const EventRecord& record : outcome.fresh) {
        const EventWords words = DescribeEvent(record);
        if (!words.hasRow)
            continue;
        // A record of type kTypeNone is always shown and never beeps.
        if (words.type != kTypeNone && !shown_[words.type])
            continue;
        beep = beep || (words.type != kTypeNone && beeps_[words.type] && !alarmMuted_);
        // When the list and the pending rows reach kMaxLiveRows, both are emptied, so the list
        // restarts at this record; results_ keeps counting, so Index carries on.
        if (eventList_->topLevelItemCount() + rows.size() >= kMaxLiveRows) {
            qDeleteAll(rows);
            rows.clear();
            eventList_->clear();
        }
        rows.push_back(MakeEventRow(dvrName, record, words));
    }
    AddEventRows(rows);
    if (beep)
        PlayAlarm();
    if (scroll_)
        dvrList_->scrollToItem(dvrList_->topLevelItem(row));
    // The slot is freed and the writer marked free before FinishDvr counts the row done.
    s.busy = false;
    WriteSummary(kSummaryOnWrite);
    FreeSlot(slot);
    writerState_ = 1;
    FinishDvr(row, kStatusDone);
    // A batch waiting as "Ready" is written now rather than at the next
    // dispatch tick.
    DispatchPendingWrites();
}

QTreeWidgetItem* CEventDlg::MakeEventRow(const QString& dvrName, const EventRecord& record, const EventWords& words)
{
    // Numbers rows across the whole pass; StartPollingPass resets it to 0.
    ++results_;
    return new LiveItem(QStringList{QString::number(results_), dvrName, QString::number(record.key), words.eventType,
                                    EventTimeText(record.packedTime), words.from, words.ip, words.channel});
}

void CEventDlg::AddEventRows(const QList<QTreeWidgetItem*>& rows)
{
    if (rows.isEmpty())
        return;
    const int first = eventList_->topLevelItemCount();
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setData(0, Qt::UserRole, first + i);
    eventList_->addTopLevelItems(rows);
    if (scroll_)
        eventList_->scrollToItem(rows.back());
    WriteSummary(kSummaryOnWrite);
}

bool CEventDlg::SortEventList(int column)
{
    // Returns false, leaving the order as it is, while a pass has polls outstanding.
    if (!idle_ && done_ != started_)
        return false;
    // Clicking the same column again flips the order; a new column starts ascending, since the
    // flag is cleared and then flipped.
    if (column != sortColumn_)
        sortAscending_ = false;
    sortColumn_ = column;
    sortAscending_ = !sortAscending_;
    eventList_->sortItems(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    for (int i = 0; i < eventList_->topLevelItemCount(); ++i)
        eventList_->topLevelItem(i)->setData(0, Qt::UserRole, i);
    return true;
}

void CEventDlg::PlayAlarm()
{
    // Every call is counted, and a set onAlarm hook replaces the sound.
    ++alarmsStarted_;
    if (onAlarm) {
        onAlarm();
        return;
    }
    // Resolved now: the sound thread may start it after the current
    // directory has changed.
    alarmSound_.Play(QFile::encodeName(QDir::current().absoluteFilePath(kAlarmSoundFile)).toStdString());
}

// ---- the database -----------------------------------------------------------------

void CEventDlg::SetDatabaseDirectory(const QString& directory)
{
    // An empty directory becomes the default. Writers already started keep the directory they
    // copied.
    databaseDirectory_ = directory.isEmpty() ? DefaultDatabaseDirectory() : directory;
}

void CEventDlg::BackupDatabase()
{
    if (onBeforeBackup)
        onBeforeBackup();
    // Stops the pass, and with it any next pass, before the files move.
    OnStop();
    // The files are renamed away under nothing that still writes them.
    JoinWriter();
    QStringList names;
    for (const auto& dvr : document_->deviceList)
        names << dvr->name;
    // Every device in the list is backed up by its name, whether it was polled or not.
    const eventdb::BackupResult result = eventdb::BackupEventDb(databaseDirectory_, names);
    if (result.ok)
        platform::MessageBox(this, eventdb::kBackupCompleteText);
    else
        platform::MessageBox(this, ("The data base could not be backed up. " + result.error).toStdString(),
                             "Event Viewer", platform::MB_ICONWARNING);
}
