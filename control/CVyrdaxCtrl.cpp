/*
 * Implements a scriptable video control as a Qt widget that keeps a fixed array of channel slots.
 * Each slot holds a video pane placed on the parent widget, names, a status word and a display
 * thread, while one receive thread and one set of connection settings serve all of them. Script
 * calls enter through GetIDsOfNames and Invoke, which check the arguments against the method table
 * and route them to members or to the local playback and backup helpers. Notices reach the host
 * through SendHostMessage only after setDispChannel has recorded it. Pane pointers and names are
 * guarded by each slot's titleLock, drawing by displayLock and status words by statusLock_, and
 * teardown stops the threads before the panes they draw into are deleted.
 */
#include "CVyrdaxCtrl.h"

#include "StatusTexts.h"
#include "control/backup/CBackupRuns.h"
#include "control/playback/CLocalPlayback.h"
#include "control/display/ColorConversion.h"
#include "control/filter/Deinterlace.h"
#include "control/module/VyrdaxModule.h"

#include <QPainter>
#include <QTimerEvent>

#include <cstdio>
#include <ctime>

namespace vyrdax {

using platform::Variant;

namespace {

// Maps each byte to the character with the same code, so text built with snprintf reaches Qt
// unchanged for any byte value.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }

} // namespace

// Timer ticks that timers_ recognises are routed to OnTimer.
CVyrdaxCtrl::CVyrdaxCtrl(QWidget* host)
    : QWidget(host), timers_(this, [this](unsigned id) { OnTimer(id); })
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    InitDeinterlace(1, 73);
    InitColorConversion();
    // Both helpers keep a reference to this control. They are reset first in the destructor,
    // before the threads and panes they may reach.
    localPlayback_ = std::make_unique<CLocalPlayback>(*this);
    backups_ = std::make_unique<CBackupRuns>(*this);
    ModuleObjectCreated();
}

CVyrdaxCtrl::~CVyrdaxCtrl()
{
    // Every thread is stopped and joined before anything it touches goes.
    backups_.reset();
    localPlayback_.reset();
    // All asked at once, so that the close waits for the frame each has in
    // hand, not for one frame after another while the others go on.
    for (int ch = 0; ch < kChannelCount; ++ch)
        channels_[ch].displayThread.RequestStop();
    for (int ch = 0; ch < kChannelCount; ++ch)
        channels_[ch].displayThread.StopAndJoin();
    receiveStopping_ = true;
    receiveThread_.StopAndJoin();
    CancelPendingConnect();
    // The socket is shut down only after the receive thread has been joined and any pending
    // connect cancelled.
    if (std::shared_ptr<CDvrSocket> socket = CurrentSocket())
        socket->Shutdown();
    // Panes and placeholders are children of the parent widget, not of this control, so they would
    // outlive it unless deleted here. A pointer that has already been cleared reads as null, and
    // deleting null does nothing.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        delete channels_[ch].pane.data();
        delete placeholders_[ch].data();
    }
    // Balances ModuleObjectCreated in the constructor.
    ModuleObjectDestroyed();
}

// The caller must not use the pointer afterwards.
void CVyrdaxCtrl::Release()
{
    delete this;
}

// ---- dispatch -------------------------------------------------------------

platform::HRESULT CVyrdaxCtrl::GetIDsOfNames(const std::string& name, int* dispid)
{
    // A fresh table over Methods() maps a method name to its dispatch id.
    return platform::DispatchTable(Methods()).GetIDsOfNames(name, dispid);
}

platform::HRESULT CVyrdaxCtrl::Invoke(int dispid, const std::vector<Variant>& arguments, Variant* result)
{
    std::vector<Variant> a;
    // Check fills a with the arguments in the form the method table expects. When they do not fit,
    // it rejects the call with its own result before any member runs.
    platform::HRESULT hr = platform::DispatchTable(Methods()).Check(dispid, arguments, &a, nullptr);
    if (hr != platform::S_OK)
        return hr;
    Variant r;
    // These conversions truncate: an argument of 70000 given where a short is expected reaches the
    // method as 4464.
    auto i2 = [&](int k) { return static_cast<int16_t>(a[k].i); };
    auto i4 = [&](int k) { return static_cast<int32_t>(a[k].i); };
    auto str = [&](int k) -> const std::string& { return a[k].text; };

    // Methods with no result leave r empty, so the caller receives an empty variant.
    switch (dispid) {
    case DISPID_GetUserRight: r = Variant::Short(GetUserRight()); break;
    case DISPID_SetOutlineColor: SetOutlineColor(i4(0)); break;
    case DISPID_GetVideoSignalType: r = Variant::Short(GetVideoSignalType()); break;
    case DISPID_setDispChannel: setDispChannel(i2(0)); break;
    case DISPID_GetSvrChannel: r = Variant::Short(GetSvrChannel()); break;
    case DISPID_SetBackupMode: SetBackupMode(i2(0)); break;
    case DISPID_setVersion: setVersion(i2(0)); break;
    case DISPID_SetConnectInfo:
        SetConnectInfo(str(0), str(1), str(2), str(3), str(4), i2(5), i2(6), i2(7), i2(8), i2(9));
        break;
    case DISPID_ClearInfo: ClearInfo(i2(0)); break;
    case DISPID_SetStatus: SetStatus(i2(0), i4(1)); break;
    case DISPID_GetChannelName: r = Variant::String(platform::WidenLatin1(GetChannelName(i2(0)))); break;
    case DISPID_GetStatus: r = Variant::Long(GetStatus(i2(0))); break;
    case DISPID_isReady: r = Variant::Bool(isReady(i2(0))); break;
    case DISPID_PointInRect: r = Variant::Bool(PointInRect(i2(0), i4(1), i4(2))); break;
    case DISPID_SetSelection: SetSelection(i2(0), i2(1)); break;
    case DISPID_ReplaceWnd: ReplaceWnd(i2(0), i2(1), i2(2), i2(3), i2(4), i2(5), i2(6)); break;
    case DISPID_GetGroupName: r = Variant::String(platform::WidenLatin1(GetGroupName(i2(0)))); break;
    case DISPID_MouseDbClk: MouseDbClk(i2(0)); break;

    case DISPID_Connect: r = Variant::Bool(Connect(i2(0))); break;
    case DISPID_DisConnectSvr: DisConnectSvr(i2(0)); break;
    case DISPID_DisconnectBackup: DisconnectBackup(); break;
    case DISPID_isConnect: r = Variant::Bool(isConnect(i2(0))); break;
    case DISPID_GetDVRType: r = Variant::Short(GetDVRType()); break;
    case DISPID_SetEventInfo: SetEventInfo(str(0), str(1), str(2), str(3), i2(4), i2(5), i2(6), i4(7)); break;
    case DISPID_CmdToDVR: CmdToDVR(i4(0), i4(1), i2(2)); break;
    case DISPID_PTZRControl: r = Variant::Bool(PTZRControl(str(0), i2(1))); break;
    case DISPID_SetPTSpeed: r = Variant::Bool(SetPTSpeed(i2(0))); break;
    case DISPID_StartDVRPlaybackTime: StartDVRPlaybackTime(i4(0), i4(1), i2(2)); break;
    case DISPID_GetBackupInfo: GetBackupInfo(i4(0), i2(1)); break;
    case DISPID_GetDVRData: r = GetDVRData(); break;
    case DISPID_GetEventData: r = GetEventData(); break;
    case DISPID_GetMonthData: r = GetMonthData(); break;
    case DISPID_GetTimeData: r = GetTimeData(); break;

    case DISPID_SetRecType: SetRecType(i2(0)); break;
    case DISPID_StartRecord: r = Variant::Long(StartRecord(str(0), str(1), str(2), i4(3), i2(4))); break;
    case DISPID_StopRecord: StopRecord(i2(0)); break;
    case DISPID_GetMonthDataL: r = GetMonthDataL(str(0), str(1)); break;
    case DISPID_GetTimeDataL: r = GetTimeDataL(str(0), str(1)); break;

    case DISPID_StartLocalPlayback: localPlayback_->StartLocalPlayback(i2(0), static_cast<std::time_t>(i4(1))); break;
    case DISPID_PlayFile: localPlayback_->PlayFile(i4(0)); break; // published without a result
    case DISPID_PauseFile: localPlayback_->PauseFile(); break;
    case DISPID_StopFile: localPlayback_->StopFile(); break;
    case DISPID_EndPlayFile: localPlayback_->EndPlayFile(); break;
    case DISPID_CloseDispThread: localPlayback_->CloseDispThread(); break;
    case DISPID_SeekFrame: r = Variant::Long(localPlayback_->SeekFrame(i4(0))); break;
    case DISPID_GetPlayPos: r = Variant::Long(localPlayback_->GetPlayPos()); break;
    case DISPID_BackUp: r = Variant::Long(BackUp(str(0), str(1), i4(2), i4(3), i4(4))); break;

    // No viewer uses single-file playback: both answer 0.
    case DISPID_StartPlayFile:
    case DISPID_GetMaxFrmNum: r = Variant::Long(0); break;

    // The volumes are set on the DVR and never read back: both answer 0.
    case DISPID_GetMicVolume:
    case DISPID_GetSpeakerVolume: r = Variant::Long(0); break;
    case DISPID_SaveToBMP: r = Variant::Bool(SaveToBMP(str(0), i2(1))); break;
    case DISPID_MicStart: MicStart(); break;
    case DISPID_MicStop: MicStop(); break;
    case DISPID_AudioEnable: AudioEnable(i2(0)); break;
    case DISPID_SetSoundMute: r = Variant::Bool(SetSoundMute(i4(0))); break;
    case DISPID_SetMicVolume: r = Variant::Bool(SetMicVolume(i4(0), i2(1))); break;
    case DISPID_SetSpeakerVolume: r = Variant::Bool(SetSpeakerVolume(i4(0), i2(1))); break;
    default: break; // methods without a result
    }
    // The result is optional, and a null pointer discards it; S_OK is returned once Check has
    // passed.
    if (result)
        *result = std::move(r);
    return platform::S_OK;
}

// ---- window messages --------------------------------------------------------

bool CVyrdaxCtrl::event(QEvent* e)
{
    if (platform::HandleMessageEvent(e, this))
        return true;
    return QWidget::event(e);
}

platform::LRESULT CVyrdaxCtrl::OnMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM)
{
    // Only WM_VIDEO_TOGGLE answers 1; every other message, handled or not, answers 0.
    switch (message) {
    case WM_VIDEO_SELECT:
    case WM_USER + 0x16: return 0;
    case WM_VIDEO_TOGGLE: return 1;
    case WM_DVR_SOCKET_CONNECT: OnSocketConnect(static_cast<int>(wParam)); return 0;
    case WM_DVR_LOGIN_EXCHANGED: OnLoginExchanged(); return 0;
    case WM_DVR_REMOTE_LINK_LOST: OnRemoteLinkLost(); return 0;
    case WM_DVR_SOCKET_CLOSE: return 0; // a closed link is noticed by the receive thread's time-outs
    case WM_LOOKUP_CONNECT: OnLookupConnect(); return 0;
    case WM_LOOKUP_RECEIVE: OnLookupReceive(); return 0;
    case WM_LOOKUP_CLOSE: return 0;
    default: return 0;
    }
}

void CVyrdaxCtrl::timerEvent(QTimerEvent* e)
{
    // Dispatch returns false for timer ids it does not own, and those go on to QWidget.
    if (!timers_.Dispatch(e->timerId()))
        QWidget::timerEvent(e);
}

void CVyrdaxCtrl::OnTimer(unsigned id)
{
    // The lookup timer fires once: it is killed at its first tick, and it starts a connection only
    // outside event-log mode with remote mode 0. Any other tick is a reconnect attempt, made only
    // while not logged in and with reconnectPending_ at 1.
    if (id == static_cast<unsigned>(kLookupTimerId)) {
        timers_.KillTimer(id);
        if (!eventLogMode_ && remoteMode_ == 0)
            BeginConnection();
        return;
    }
    if (!loggedIn_.load() && reconnectPending_.load() == 1)
        BeginConnection();
}

void CVyrdaxCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only the control's own area is painted, in the outline colour; the panes are drawn by their
    // own widgets.
    p.fillRect(rect(), CVideoPane::FromColorRef(outlineColor_));
}

void CVyrdaxCtrl::moveEvent(QMoveEvent*)
{
    // Once any pane exists, a move recomputes the pane geometry.
    if (panesExist_)
        LayoutPanes();
}

platform::LRESULT CVyrdaxCtrl::SendHostMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam,
                                               const std::atomic<bool>* stop)
{
    // Returns 0 without sending until setDispChannel has recorded a host, and also when host_
    // holds no widget. The stop flag is passed on for the send to watch.
    if (!hostKnown_.load())
        return 0;
    QWidget* host = host_.data();
    if (!host)
        return 0;
    return platform::SendMessage(host, message, wParam, lParam, stop);
}

// ---- bookkeeping ------------------------------------------------------------

void CVyrdaxCtrl::setDispChannel(int16_t idx)
{
    // Workers read the host as they send it messages: it is written once,
    // before it is known, and only ever again to change it.
    if (host_ != parentWidget())
        host_ = parentWidget();
    // The display mode argument is stored in the layout and takes effect at the next LayoutPanes.
    layout_.displayMode = idx;
    // Message ids run consecutively from kHostMessageBase, one per kind.
    for (int k = 0; k < kHostMessageCount; ++k)
        hostMessages_[k] = kHostMessageBase + static_cast<uint32_t>(k);
    // Written last, so a worker that sees the host as known also sees the host and the message ids
    // set above.
    hostKnown_ = host_ != nullptr;
}

void CVyrdaxCtrl::SetConnectInfo(const std::string& channelName, const std::string& id, const std::string& pwd,
                                 const std::string& mac, const std::string& addr, int16_t port, int16_t mode,
                                 int16_t idxCh, int16_t aopt, int16_t idxDispChannel)
{
    const int ch = idxCh - 1; // counted from 1 here only
    // An idxCh of 0, or one beyond the slot count, leaves everything unchanged.
    if (!ValidChannel(ch))
        return;
    // Held for the whole update; this is the same lock that ClearInfo takes through LockConnect.
    std::lock_guard<std::recursive_timed_mutex> guard(connectLock_);
    ChannelSlot& slot = channels_[ch];
    EnsurePane(ch);
    slot.displayIndex = idxDispChannel;
    if (slot.pane)
        slot.pane->SetPaneIndex(idxDispChannel);
    slot.assigned = true;
    {
        std::lock_guard<std::mutex> names(slot.titleLock);
        slot.name = channelName;
        slot.groupName = mac;
    }
    // Login, password, address, port and modes are kept once for the whole control, not per
    // channel. Each call overwrites them, so the last channel configured decides, and an empty
    // address selects the lookup path.
    loginId_ = id;
    password_ = pwd;
    configuredAddress_ = addr;
    useLookup_ = addr.empty();
    port_ = static_cast<uint16_t>(port); // ports above 32767 arrive as negative shorts
    recordMode_ = mode;
    audioOption_ = aopt;
    // Resets the slot's status to 0 and shows its ready title with the new name.
    SetChannelStatus(text::kDisconnected, ch);
    LayoutPanes();
}

CVideoPane* CVyrdaxCtrl::EnsurePane(int ch)
{
    ChannelSlot& slot = channels_[ch];
    // No pane is made while the control has no parent widget, and the null result tells callers
    // so; an existing pane is returned as it is.
    if (!slot.pane && parentWidget()) {
        auto* pane = new CVideoPane(kPanePictureWidth, kPanePictureHeight, kPaneWindowWidth, kPaneWindowHeight,
                                    parentWidget());
        pane->setObjectName(QString::number(kPaneControlIdBase + ch));
        pane->RightTitle()->SetVersion(version_);
        {
            std::lock_guard<std::mutex> titles(slot.titleLock);
            // Published under titleLock, the lock under which PaneToDrawInto and the title drawing
            // read the pointer.
            slot.pane = pane;
        }
        panesExist_ = true;
    }
    return slot.pane.data();
}

CVideoPane* CVyrdaxCtrl::PaneToDrawInto(int ch) const
{
    if (!ValidChannel(ch))
        return nullptr;
    std::lock_guard<std::mutex> titles(channels_[ch].titleLock);
    return channels_[ch].pane.data();
}

void CVyrdaxCtrl::DestroyPane(int ch)
{
    ChannelSlot& slot = channels_[ch];
    CVideoPane* pane;
    {
        // A thread that took the pane under either lock has let it go.
        std::lock_guard<std::recursive_mutex> display(slot.displayLock);
        std::lock_guard<std::mutex> titles(slot.titleLock);
        pane = slot.pane.data();
        slot.pane = nullptr;
    }
    // Deleted after both locks are released; threads that look again find the pointer null.
    delete pane;
}

void CVyrdaxCtrl::DestroyPanes(const std::vector<int>& chs)
{
    // Only channels whose display thread was running are stopped, and only those are restarted
    // once the panes are gone.
    std::vector<int> displayed;
    for (int ch : chs)
        if (ValidChannel(ch) && channels_[ch].displayThread.Running()) {
            displayed.push_back(ch);
            channels_[ch].displayThread.RequestStop(); // all at once: each ends with its frame in hand
        }
    for (int ch : displayed)
        StopDisplayThread(ch);
    for (int ch : chs)
        if (ValidChannel(ch))
            DestroyPane(ch);
    for (int ch : displayed)
        StartDisplayThread(ch);
}

void CVyrdaxCtrl::StopDisplayThread(int ch)
{
    channels_[ch].displayThread.StopAndJoin();
}

void CVyrdaxCtrl::StopReceiveThread()
{
    // The flag stays set only for the join. SetChannelStatus drops ordinary titles while it is
    // set, and clearing it lets later titles show again.
    receiveStopping_ = true;
    receiveThread_.StopAndJoin();
    receiveStopping_ = false;
}

void CVyrdaxCtrl::ClearInfo(int16_t idxCh)
{
    // LockConnect may come back without the lock, and the call then does nothing.
    std::unique_lock<std::recursive_timed_mutex> guard = LockConnect();
    if (!guard.owns_lock())
        return;
    // The AVI recording is finished before the slot is unbound.
    auto unbind = [this](int ch) {
        ChannelSlot& slot = channels_[ch];
        recorder_->FinishAvi(ch);
        slot.assigned = false;
        std::lock_guard<std::mutex> names(slot.titleLock);
        slot.name.clear();
        slot.groupName.clear();
        slot.displayIndex = -1;
    };
    // In event-log mode only the named channel is unbound, and no thread or pane is touched.
    if (eventLogMode_) {
        if (ValidChannel(idxCh))
            unbind(idxCh);
        return;
    }
    // In remote mode idxCh is ignored and every slot is unbound.
    if (remoteMode_ > 0) {
        for (int ch = 0; ch < kChannelCount; ++ch)
            unbind(ch);
        return;
    }
    if (!ValidChannel(idxCh))
        return;
    unbind(idxCh);
    // The display thread is joined before DestroyPane, so no frame is drawn into a deleted pane.
    // The receive thread also stops once channelMask_ shows that no channel is left.
    StopDisplayThread(idxCh);
    if (channelMask_.load() == 0)
        StopReceiveThread();
    DestroyPane(idxCh);
}

void CVyrdaxCtrl::SetStatus(int16_t idxCh, int32_t status)
{
    if (!ValidChannel(idxCh))
        return;
    int32_t word;
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        ChannelSlot& slot = channels_[idxCh];
        word = slot.status.load();
        // A non-live status whose bits are already set returns without a change or a redraw;
        // STATUS_LIVE is always applied.
        if (status != STATUS_LIVE && (word & status))
            return;
        // STATUS_PLAY replaces the whole word and is not redrawn.
        if (status == STATUS_PLAY) {
            slot.status = STATUS_PLAY;
            return;
        }
        // The three record kinds exclude each other, and LIVE clears them all: with
        // LIVE|RECORD_SCHEDULE set, RECORD_MANUAL gives LIVE|RECORD_MANUAL.
        switch (status) {
        case STATUS_LIVE:
            word &= ~(STATUS_LIVE | STATUS_RECORD_MANUAL | STATUS_RECORD_SCHEDULE | STATUS_RECORD_ALARM);
            break;
        case STATUS_RECORD_MANUAL: word &= ~(STATUS_RECORD_SCHEDULE | STATUS_RECORD_ALARM); break;
        case STATUS_RECORD_SCHEDULE: word &= ~(STATUS_RECORD_MANUAL | STATUS_RECORD_ALARM); break;
        case STATUS_RECORD_ALARM: word &= ~(STATUS_RECORD_MANUAL | STATUS_RECORD_SCHEDULE); break;
        default: break;
        }
        word |= status;
        slot.status = word;
    }
    // Drawn from the local copy after statusLock_ is released, so drawing never holds the status
    // lock.
    RedrawState(idxCh, word);
}

int32_t CVyrdaxCtrl::GetStatus(int16_t idxCh) const
{
    // Out-of-range channels read as status 0, not ready, and with empty names.
    return ValidChannel(idxCh) ? channels_[idxCh].status.load() : 0;
}

bool CVyrdaxCtrl::isReady(int16_t idxCh) const
{
    return ValidChannel(idxCh) && channels_[idxCh].assigned.load();
}

std::string CVyrdaxCtrl::GetChannelName(int16_t idxCh) const
{
    if (!ValidChannel(idxCh))
        return {};
    std::lock_guard<std::mutex> names(channels_[idxCh].titleLock);
    return channels_[idxCh].name;
}

std::string CVyrdaxCtrl::GetGroupName(int16_t idxCh) const
{
    if (!ValidChannel(idxCh))
        return {};
    std::lock_guard<std::mutex> names(channels_[idxCh].titleLock);
    return channels_[idxCh].groupName;
}

void CVyrdaxCtrl::SetBackupMode(int16_t backup)
{
    // A value of 3 selects event-log mode with remote mode 0; any other value leaves event-log
    // mode and becomes the remote mode.
    if (backup == 3) {
        eventLogMode_ = true;
        SetRemoteMode(0);
    } else {
        eventLogMode_ = false;
        SetRemoteMode(backup);
    }
}

bool CVyrdaxCtrl::SaveToBMP(const std::string& path, int16_t idxCh)
{
    CVideoPane* pane = Pane(idxCh);
    // Fails for a missing pane, a channel with status 0, or an empty path.
    if (!pane || channels_[idxCh].status.load() == 0 || path.empty())
        return false;
    // DestroyPane takes displayLock too, so the pane cannot be deleted while the snapshot is being
    // written.
    std::lock_guard<std::recursive_mutex> lock(channels_[idxCh].displayLock);
    // Reports what happened: hosts show their own text when no file came.
    return pane->SaveSnapshot(path) == 1;
}

void CVyrdaxCtrl::MouseDbClk(int16_t selectDispCh)
{
    // Double-click selection is handed to local playback.
    localPlayback_->SelectMaster(selectDispCh);
}

// ---- status texts -----------------------------------------------------------

void CVyrdaxCtrl::RedrawState(int ch, int32_t status)
{
    // titleLock keeps the pane from being destroyed during the redraw.
    std::lock_guard<std::mutex> titles(channels_[ch].titleLock);
    if (CVideoPane* pane = channels_[ch].pane.data())
        pane->RightTitle()->DrawStateTitle(QString(), status);
}

void CVyrdaxCtrl::ShowDisconnected(int ch)
{
    ChannelSlot& slot = channels_[ch];
    // Showing a channel as disconnected also clears its status word.
    slot.status = 0;
    std::lock_guard<std::mutex> lock(slot.titleLock);
    QString title;
    if (!slot.name.empty()) {
        char buffer[512];
        // The ready text is formatted with the channel name, and output past 511 bytes is cut.
        std::snprintf(buffer, sizeof buffer, text::kIsReady, slot.name.c_str());
        title = Latin1(buffer);
    } else if (remoteMode_ == 0) {
        title = text::kDragDropHere;
    }
    if (CVideoPane* pane = slot.pane.data()) {
        pane->RightTitle()->DrawStateTitle(QString(), 0);
        pane->LeftTitle()->SetTitle(title);
    }
}

void CVyrdaxCtrl::SetChannelStatus(const std::string& text, int channel)
{
    // The disconnected text is handled even while the receive thread is stopping; any other text
    // is dropped then.
    if (text == text::kDisconnected) {
        if (ValidChannel(channel))
            ShowDisconnected(channel);
        return;
    }
    if (receiveStopping_.load())
        return;
    const QString title = Latin1(text);
    auto show = [&](int ch) {
        ChannelSlot& slot = channels_[ch];
        std::lock_guard<std::mutex> lock(slot.titleLock);
        if (CVideoPane* pane = slot.pane.data())
            pane->LeftTitle()->SetTitle(title);
    };
    // Channel -1 sends the text to every slot that has a display index and is not stopped.
    if (channel == -1) {
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const ChannelSlot& slot = channels_[ch];
            if (slot.displayIndex.load() >= 0 && slot.stopped.load() == 0)
                show(ch);
        }
    } else if (ValidChannel(channel)) {
        show(channel);
    }
}

// Keeps the bits STATUS_DVR_D and STATUS_DVR_PLAYBACK in step with a notice of the given kind, and
// redraws only when the word changes. Kinds other than 1, 2, 5 and 6 store the word unchanged.
void CVyrdaxCtrl::UpdateChannelState(int channel, int kind)
{
    if (!ValidChannel(channel))
        return;
    ChannelSlot& slot = channels_[channel];
    int32_t word;
    bool redraw = false;
    bool disconnectAll = false;
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        word = slot.status.load();
        const bool d = word & STATUS_DVR_D, p = word & STATUS_DVR_PLAYBACK;
        auto liveClear = [&] {
            if (d || p) {
                word &= ~(STATUS_DVR_D | STATUS_DVR_PLAYBACK);
                redraw = true;
            }
        };
        // Kind 2 leaves only D set, kind 6 sets both, and kind 5 in remote mode 0 leaves only
        // playback set; with both set, kind 2 clears playback and redraws. In remote mode, kinds 1
        // and 5 change no bits but disconnect every channel if D was set.
        switch (kind) {
        case 1:
            if (remoteMode_ == 0)
                liveClear();
            else
                disconnectAll = d;
            break;
        case 2:
            if (!(d && !p)) {
                word = (word | STATUS_DVR_D) & ~STATUS_DVR_PLAYBACK;
                redraw = true;
            }
            break;
        case 5:
            if (remoteMode_ == 0) {
                if (!(p && !d)) {
                    word = (word | STATUS_DVR_PLAYBACK) & ~STATUS_DVR_D;
                    redraw = true;
                }
            } else {
                disconnectAll = d;
            }
            break;
        case 6:
            if (!(d && p)) {
                word |= STATUS_DVR_D | STATUS_DVR_PLAYBACK;
                redraw = true;
            }
            break;
        default: break;
        }
        slot.status = word;
    }
    if (redraw)
        RedrawState(channel, word);
    // DisConnectSvr runs after statusLock_ is released.
    if (disconnectAll)
        DisConnectSvr(-1);
}

// ---- layout -----------------------------------------------------------------

CellRect CVyrdaxCtrl::CellRectOf(int displayIndex) const
{
    // Without a parent the size is 0 by 0.
    QWidget* host = parentWidget();
    const int w = host ? host->width() : 0;
    const int h = host ? host->height() : 0;
    return ComputeCellRect(layout_, w, h, eventLogMode_, displayIndex);
}

void CVyrdaxCtrl::ReplaceWnd(int16_t displayMode, int16_t next, int16_t selectDispCh, int16_t left, int16_t top,
                             int16_t right, int16_t bottom)
{
    // The layout is stored as given and applied at once.
    layout_.displayMode = displayMode;
    layout_.firstCell = next;
    layout_.singleCell = selectDispCh;
    layout_.marginLeft = left;
    layout_.marginTop = top;
    layout_.marginRight = right;
    layout_.marginBottom = bottom;
    LayoutPanes();
}

void CVyrdaxCtrl::UpdatePlaceholder(int ch, bool show, const CellRect& rect)
{
    QPointer<QFrame>& holder = placeholders_[ch];
    // Hiding keeps the frame for reuse; a frame is made only when one must be shown.
    if (!show || rect.IsEmpty()) {
        if (holder)
            holder->hide();
        return;
    }
    // A black frame with a one-pixel border in the unselected outline colour.
    if (!holder) {
        holder = new QFrame(parentWidget());
        holder->setAutoFillBackground(true);
        QPalette palette = holder->palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, CVideoPane::FromColorRef(kUnselectedOutline));
        holder->setPalette(palette);
        holder->setFrameStyle(QFrame::Box | QFrame::Plain);
        holder->setLineWidth(1);
    }
    holder->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    holder->show();
    // Lowered so that it stays beneath the panes.
    holder->lower();
}

void CVyrdaxCtrl::LayoutPanes()
{
    if (!parentWidget())
        return;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelSlot& slot = channels_[ch];
        // A channel with a pane is placed by its display index and hides its placeholder; a pane
        // whose cell is empty is hidden.
        if (CVideoPane* pane = slot.pane.data()) {
            UpdatePlaceholder(ch, false, {});
            const CellRect rect = CellRectOf(slot.displayIndex.load());
            if (rect.IsEmpty()) {
                pane->hide();
            } else {
                pane->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
                pane->show();
                pane->raise();
                pane->update();
            }
            continue;
        }
        // Channels without a pane get a placeholder only in remote mode and within the current
        // page. With firstCell 16 and display mode 16 that is channels 16 to 31, each placed at
        // the cell of its own channel number.
        const bool inPage = ch >= layout_.firstCell && ch < layout_.firstCell + layout_.displayMode;
        UpdatePlaceholder(ch, remoteMode_ > 0 && inPage, remoteMode_ > 0 && inPage ? CellRectOf(ch) : CellRect{});
    }
}

bool CVyrdaxCtrl::PointInRect(int16_t idxCh, int32_t x, int32_t y) const
{
    CVideoPane* pane = Pane(idxCh);
    if (!pane)
        return false;
    // x and y are compared with the pane's rectangle in screen coordinates.
    const QRect global(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    return global.contains(x, y);
}

void CVyrdaxCtrl::SetSelection(int16_t idxCh, int16_t select)
{
    CVideoPane* pane = Pane(idxCh);
    // Nothing is drawn when the selection does not change.
    if (!pane || pane->Selected() == (select != 0))
        return;
    pane->SetSelected(select != 0);
    // Selecting draws the selected outline only for version 0 or 1. Any value other than 0 and 1
    // marks the pane as selected but draws the unselected outline.
    if (select == 1) {
        if (version_ == 0 || version_ == 1)
            pane->DrawBorder(kSelectedOutline);
    } else {
        pane->DrawBorder(kUnselectedOutline);
    }
}

void CVyrdaxCtrl::SetOutlineColor(int32_t color)
{
    // Stored as the colour reference value; update repaints the background with it.
    outlineColor_ = static_cast<uint32_t>(color);
    update();
}

} // namespace vyrdax
