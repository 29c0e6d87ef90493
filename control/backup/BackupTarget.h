#pragma once
// The folder a backup writes and the files it puts there. Files already open
// go on taking writes after their folder is removed or replaced, or after
// they are renamed, so a backup learns only from the folder itself whether
// every file stands whole at its path; and when not, takes back what it
// wrote, wherever the folder went.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vyrdax {

class BackupTarget {
public:
    BackupTarget() = default;
    ~BackupTarget();
    BackupTarget(const BackupTarget&) = delete;
    BackupTarget& operator=(const BackupTarget&) = delete;

    // Takes hold of a folder the backup has just made; false when it cannot.
    bool Open(const std::string& folder);
    const std::string& Folder() const { return folder_; }
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

    // The folder at its path is still the one opened.
    bool FolderInPlace() const;
    // A file the backup has just created as `name`, open as `fd`.
    void Created(const std::string& name, int fd);
    // A file copied into the folder as `name`, as it stands at its path.
    bool Copied(const std::string& name);
    // `fd`, opened at `name` to write on, is the file the backup created
    // there, and holds the `size` bytes it wrote into it so far.
    bool Continues(const std::string& name, int fd, uint64_t size) const;
    // The backup has written `size` bytes into `name` in all.
    void Wrote(const std::string& name, uint64_t size);
    // The file `name` stands at its path, the same file, with every byte
    // written into it and no more.
    bool Whole(const std::string& name) const;
    // The file the backup created as `name`, opened again in its folder,
    // wherever that went, to read and write; -1 when something else stands
    // under that name.
    int Reopen(const std::string& name) const;
    // Removes `name` from the folder when it is the file the backup created.
    void Remove(const std::string& name) const;
    // The folder in place, and every file at its path, the same file,
    // with every byte written into it and no more.
    bool Intact() const;
    // Removes every file of the folder the backup made, wherever the folder
    // has gone, and the folder itself while it stands at its path; from a
    // folder that took its place, only the files the backup created there.
    void Discard();

private:
    struct File {
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t size = 0;
    };
    File* Find(const std::string& name);
    const File* Find(const std::string& name) const;
    bool AtItsPath(const File& file) const;
    bool Whole(const File& file) const;

    std::string folder_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::vector<File> files_;
};

} // namespace vyrdax
