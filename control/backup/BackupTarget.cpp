/*
 * Tracks a backup folder through an open directory descriptor plus its device and inode, and each
 * file the backup puts there by name, device, inode and expected size. Open comes first; Created
 * or Copied register a file, Wrote sets the size it should have, and Continues, Whole and Intact
 * compare that record against what actually stands at the path. Reopen, Remove and Discard reach
 * files through the descriptor, so they still find the folder after it is renamed or moved.
 */
#include "BackupTarget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyrdax {

BackupTarget::~BackupTarget()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool BackupTarget::Open(const std::string& folder)
{
    folder_ = folder;
    // The directory descriptor keeps pointing at this folder even if its path later names another,
    // which Reopen, Remove and Discard rely on.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool BackupTarget::FolderInPlace() const
{
    struct stat st {};
    // Device and inode tell a folder recreated under the same path from the one opened.
    return fd_ >= 0 && ::stat(folder_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

BackupTarget::File* BackupTarget::Find(const std::string& name)
{
    for (File& f : files_)
        if (f.name == name)
            return &f;
    return nullptr;
}

const BackupTarget::File* BackupTarget::Find(const std::string& name) const
{
    // The const overload shares the non-const search loop; nothing is modified through the cast.
    return const_cast<BackupTarget*>(this)->Find(name);
}

void BackupTarget::Created(const std::string& name, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return; // unknown to Intact, which then finds the backup short of it
    // A name already known gets its identity replaced rather than a second entry.
    File* file = Find(name);
    if (!file) {
        files_.push_back(File{name});
        file = &files_.back();
    }
    file->device = st.st_dev;
    file->inode = st.st_ino;
    // A new file is expected empty until Wrote records what went into it.
    file->size = 0;
}

bool BackupTarget::Copied(const std::string& name)
{
    struct stat st {};
    if (::lstat(PathOf(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The size as it stands now is the size Intact later demands.
    files_.push_back(File{name, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)});
    return true;
}

bool BackupTarget::Continues(const std::string& name, int fd, uint64_t size) const
{
    const File* file = Find(name);
    struct stat st {};
    // st_nlink of 0 means the open file has been unlinked from every path, so it no longer
    // continues the backup.
    return file && ::fstat(fd, &st) == 0 && st.st_dev == file->device && st.st_ino == file->inode &&
           st.st_nlink > 0 && static_cast<uint64_t>(st.st_size) == size;
}

void BackupTarget::Wrote(const std::string& name, uint64_t size)
{
    if (File* file = Find(name))
        file->size = size;
}

bool BackupTarget::AtItsPath(const File& file) const
{
    struct stat st {};
    return ::lstat(PathOf(file.name).c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

bool BackupTarget::Whole(const File& file) const
{
    struct stat st {};
    return ::lstat(PathOf(file.name).c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode &&
           static_cast<uint64_t>(st.st_size) == file.size;
}

bool BackupTarget::Whole(const std::string& name) const
{
    const File* file = Find(name);
    return file && Whole(*file);
}

int BackupTarget::Reopen(const std::string& name) const
{
    const File* file = Find(name);
    if (!file || fd_ < 0)
        return -1;
    // Never through a link, nor into a FIFO's wait for a writer.
    const int fd = ::openat(fd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // A failed openat falls through and returns its -1.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != file->device || st.st_ino != file->inode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BackupTarget::Remove(const std::string& name) const
{
    const File* file = Find(name);
    struct stat st {};
    // The entry is unlinked only when it is the very file recorded, not a link or a replacement.
    if (file && fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == file->device && st.st_ino == file->inode)
        ::unlinkat(fd_, name.c_str(), 0);
}

bool BackupTarget::Intact() const
{
    if (!FolderInPlace())
        return false;
    for (const File& file : files_)
        if (!Whole(file))
            return false;
    return true;
}

void BackupTarget::Discard()
{
    // Taken before anything is removed, so the final rmdir matches what was found at the start.
    const bool inPlace = FolderInPlace();
    if (!inPlace) {
        // The files the backup created in the folder now at its path.
        for (const File& file : files_)
            if (AtItsPath(file))
                ::unlink(PathOf(file.name).c_str());
    }
    if (fd_ < 0)
        return;
    // Everything in the folder the backup made, through its descriptor:
    // renamed or moved, it still plays what it holds.
    const int listing = ::dup(fd_);
    if (listing >= 0) {
        if (DIR* dir = ::fdopendir(listing)) {
            // Names are gathered first so unlinking does not disturb the readdir walk.
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
            for (const std::string& name : names)
                ::unlinkat(fd_, name.c_str(), 0);
        } else {
            ::close(listing);
        }
    }
    if (inPlace)
        ::rmdir(folder_.c_str());
}

} // namespace vyrdax
