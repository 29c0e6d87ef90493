#include "CBackupRuns.h"

#include "BackupTarget.h"
#include "CBackupMaker.h"
#include "control/CVyrdaxCtrl.h"
#include "platform/Component.h"
#include "platform/MessageBox.h"

#include <xvid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vyrdax {

namespace {

constexpr const char* kPlayerProgram = "ZoPlayer";
// The decoder library's name where the loader cannot tell it.
constexpr const char* kDecoderLibrary = "libxvidcore.so.4";
constexpr const char* kFailToCopy = "Fail To Copy %s %s";
constexpr const char* kFailToCopyRemove = "Fail To Copy  %s %s";
// Backup progress: wParam 1 with the estimate, then 0 with 0 on success or
// -1 (no display index) when the copy failed or was stopped.
constexpr platform::WPARAM kProgressEstimate = 1;
constexpr platform::WPARAM kProgressEnd = 0;
constexpr platform::LPARAM kBackupFailed = -1;

std::atomic<std::time_t (*)()> folderClockForTests{nullptr};

// Copies `source` into a file made anew at `destination`, with the source's
// permissions: never through a link that stands there, nor over a file.
bool CopyIntoNewFile(const std::string& source, const std::string& destination)
{
    const int in = vyrmovie::OpenRegularToRead(source);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    bool copied = out >= 0;
    char bytes[65536];
    while (copied) {
        const ssize_t got = ::read(in, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t put = 0; copied && put < got;) {
            const ssize_t n = ::write(out, bytes + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            copied = n > 0;
            put += copied ? n : 0;
        }
    }
    ::close(in);
    return out >= 0 && ::close(out) == 0 && copied;
}

std::string Format(const char* format, const std::string& a, const std::string& b)
{
    char text[2048];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

} // namespace

CBackupRuns::CBackupRuns(CVyrdaxCtrl& control) : control_(control) {}

CBackupRuns::~CBackupRuns() { JoinAll(); }

void CBackupRuns::JoinAll()
{
    std::list<std::unique_ptr<platform::WorkerThread>> runs;
    {
        std::lock_guard<std::mutex> lock(lock_);
        runs.swap(runs_);
    }
    for (auto& run : runs)
        run->StopAndJoin();
}

void CBackupRuns::SetFolderClockForTests(std::time_t (*clock)())
{
    folderClockForTests = clock;
}

std::string CBackupRuns::LastFolder() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return lastFolder_;
}

std::vector<std::string> CBackupRuns::ProgramDirectories()
{
    std::vector<std::string> directories;
    // The control library's own directory first, then the running program's:
    // never the working directory, which a host may have set anywhere.
    for (const std::string& path : {platform::ModulePathOf(reinterpret_cast<const void*>(&ProgramFile)),
                                    platform::RunningProgramPath()}) {
        if (path.empty() || path[0] != '/')
            continue;
        const std::string directory = std::filesystem::path(path).parent_path().string();
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    return directories;
}

std::string CBackupRuns::ProgramFile(const std::string& name)
{
    const std::vector<std::string> directories = ProgramDirectories();
    for (const std::string& directory : directories) {
        std::error_code error;
        if (std::filesystem::is_regular_file(directory + "/" + name, error))
            return directory + "/" + name;
    }
    return directories.empty() ? name : directories.front() + "/" + name;
}

std::string CBackupRuns::DecoderLibraryPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&xvid_decore), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return ProgramFile(kDecoderLibrary);
    // The name it was loaded by is the one a program linked against it asks
    // for. A name the loader found relative to the working directory is
    // looked for in the program's directory instead.
    const std::string loaded = info.dli_fname;
    if (loaded[0] == '/')
        return loaded;
    return ProgramFile(std::filesystem::path(loaded).filename().string());
}

bool CBackupRuns::CopyFileOver(const std::string& source, const std::string& destination)
{
    namespace fs = std::filesystem;
    if (CopyIntoNewFile(source, destination))
        return true;
    if (!fs::exists(source))
        return true; // nothing to carry along
    std::error_code removeError;
    fs::remove(destination, removeError);
    if (removeError) {
        platform::MessageBox(nullptr, Format(kFailToCopyRemove, destination, source));
        return false;
    }
    if (!CopyIntoNewFile(source, destination)) {
        platform::MessageBox(nullptr, Format(kFailToCopy, destination, source));
        return false;
    }
    return true;
}

int32_t CBackupRuns::BackUp(const std::string& recordDirectory, const std::string& backupDirectory,
                            std::time_t start, std::time_t end, int32_t diskSize)
{
    const int64_t mib = EstimateMiB(CBackupMaker(recordDirectory, start, end).EstimateKiB());
    control_.SendHostMessage(WM_VIDEO_PROGRESS, kProgressEstimate, static_cast<platform::LPARAM>(mib));
    if (mib == 0 || mib > diskSize)
        return 0;

    std::time_t (*const clock)() = folderClockForTests.load();
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A folder that exists already belongs to another backup of this second
    // (two presses in one second, or a backup that ended within a double
    // click): two copies into one folder would truncate each other's
    // files, so this one takes the next free second's.
    const std::string folder = vyrmovie::MakeBackupFolder(backupDirectory, local);
    // The folder is held from here on: whatever becomes of its path, the
    // backup knows its own files, and takes them back when it fails.
    auto target = std::make_shared<BackupTarget>();
    if (folder.empty() || !target->Open(folder)) {
        target->Discard();
        control_.SendHostMessage(WM_VIDEO_PROGRESS, kProgressEnd, kBackupFailed);
        return 0;
    }
    // The player and the decoder library go first: a folder without them
    // does not play by itself, so when they cannot be found or do not fit
    // (a box has said so) nothing of the backup is left behind.
    CBackupMaker::AtStage(CBackupMaker::Stage::PlayerCopy, -1, folder);
    if (!CopyPlayerAndDecoder(*target)) {
        target->Discard();
        control_.SendHostMessage(WM_VIDEO_PROGRESS, kProgressEnd, kBackupFailed);
        return 0;
    }

    auto run = std::make_unique<platform::WorkerThread>();
    platform::WorkerThread* thread = run.get();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Finished runs are joined here, so the list does not grow.
        runs_.remove_if([](const std::unique_ptr<platform::WorkerThread>& r) {
            if (r->Running())
                return false;
            r->StopAndJoin();
            return true;
        });
        runs_.push_back(std::move(run));
        lastFolder_ = folder;
    }
    thread->Start([this, recordDirectory, target, start, end](platform::WorkerThread& self) {
        CBackupMaker maker(recordDirectory, start, end);
        const bool ok = maker.Run(*target, self.StopFlag());
        // A backup short of what it was asked for would still play, and its
        // files read as authentic: a part of the range taken for the whole.
        // It goes, as when the player could not be carried.
        if (!ok)
            target->Discard();
        control_.SendHostMessage(WM_VIDEO_PROGRESS, kProgressEnd, ok ? 0 : kBackupFailed, &self.StopFlag());
    });

    return 1;
}

bool CBackupRuns::CopyPlayerAndDecoder(BackupTarget& target)
{
    const std::string sources[] = {ProgramFile(kPlayerProgram), DecoderLibraryPath()};
    for (const std::string& source : sources) {
        const std::string name = std::filesystem::path(source).filename().string();
        const std::string destination = target.PathOf(name);
        // A folder without them does not play by itself: one that cannot be
        // found is a failed copy here, not one to pass over. A part copy is
        // no program: the caller takes back what was copied.
        std::error_code error;
        if (!std::filesystem::is_regular_file(source, error)) {
            platform::MessageBox(nullptr, Format(kFailToCopy, destination, source));
            return false;
        }
        if (!CopyFileOver(source, destination) || !target.Copied(name))
            return false;
    }
    return true;
}

} // namespace vyrdax
