#pragma once

#include <unistd.h>
#include <utility>

// Owns one file descriptor and closes it when it goes out of scope.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the close reports an error.
    bool close() { return ::close(std::exchange(fd, -1)) == 0; }

private:
    int fd = -1;
};
