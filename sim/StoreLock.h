// One store file, one server: a lock file beside the store, held while the
// server runs. Another server on the same store refuses to start instead of
// saving over what this one saves.
#pragma once

#include <optional>
#include <string>

namespace vurn::sim {

// The lock file of the store `storePath`: beside the file the path names.
std::string lockPathOf(const std::string& storePath);

class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    struct Refusal {
        // Another process holds the lock; else the lock file could not be
        // made (a folder that is not writable, say).
        bool inUse = false;
        std::string reason;
    };
    // Takes the lock of the store at `storePath`, without waiting.
    std::optional<Refusal> take(const std::string& storePath);
    // Lets go of the lock and removes its file; nothing when not held.
    void release();
    bool held() const;

private:
    std::string m_path;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

}  // namespace vurn::sim
