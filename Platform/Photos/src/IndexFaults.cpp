// A full disk under the index, for tests: an SQLite file system over the default one
// whose writes, growth and shared memory of the journal files fail with SQLITE_FULL
// while it is switched on. The library opens its index through it then.

#include "IndexFaults.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::photos {

namespace {

// Wraps SQLite's default file system so that a switch can make chosen calls fail while the rest
// pass to the wrapped file. vOpen notes from the open flags whether a file is a journal, and the
// write and shared memory methods consult this flag at each call. A connection opened while the
// flag is set keeps the wrapper after it is cleared, and its writes then go through again. One
// opened while it is clear uses the default file system throughout.
std::atomic<bool> journalFull{false};

struct FaultyFile {
    sqlite3_file base;
    bool journal;  // a "-wal" or "-journal" file
    // The wrapped file lies directly behind this struct, in the memory SQLite allocates from
    // szOsFile. `base` must stay first, because self() casts SQLite's pointer straight to
    // FaultyFile.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

FaultyFile *self(sqlite3_file *f) { return reinterpret_cast<FaultyFile *>(f); }
bool full(sqlite3_file *f) { return self(f)->journal && journalFull.load(); }

int fClose(sqlite3_file *f) { return self(f)->real()->pMethods ? self(f)->real()->pMethods->xClose(self(f)->real()) : SQLITE_OK; }
int fRead(sqlite3_file *f, void *p, int n, sqlite3_int64 o) { return self(f)->real()->pMethods->xRead(self(f)->real(), p, n, o); }
// What the system answers on a full disk.
int diskFull()
{
    // errorOf in Library.cpp reports diskFull for either ENOSPC or SQLITE_FULL.
    errno = ENOSPC;
    return SQLITE_FULL;
}

int fWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 o)
{
    return full(f) ? diskFull() : self(f)->real()->pMethods->xWrite(self(f)->real(), p, n, o);
}
int fTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return self(f)->real()->pMethods->xTruncate(self(f)->real(), size);
}
int fSync(sqlite3_file *f, int flags) { return self(f)->real()->pMethods->xSync(self(f)->real(), flags); }
int fFileSize(sqlite3_file *f, sqlite3_int64 *size) { return self(f)->real()->pMethods->xFileSize(self(f)->real(), size); }
int fLock(sqlite3_file *f, int l) { return self(f)->real()->pMethods->xLock(self(f)->real(), l); }
int fUnlock(sqlite3_file *f, int l) { return self(f)->real()->pMethods->xUnlock(self(f)->real(), l); }
int fCheckReservedLock(sqlite3_file *f, int *out) { return self(f)->real()->pMethods->xCheckReservedLock(self(f)->real(), out); }
int fFileControl(sqlite3_file *f, int op, void *arg) { return self(f)->real()->pMethods->xFileControl(self(f)->real(), op, arg); }
int fSectorSize(sqlite3_file *f) { return self(f)->real()->pMethods->xSectorSize(self(f)->real()); }
int fDeviceCharacteristics(sqlite3_file *f) { return self(f)->real()->pMethods->xDeviceCharacteristics(self(f)->real()); }
// The shared memory of the main file's write-ahead log: it cannot grow on a full disk.
int fShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p)
{
    // These calls arrive on the main database file, whose `journal` is false, so full() would let
    // them through.
    if (journalFull.load())
        return diskFull();
    return self(f)->real()->pMethods->xShmMap(self(f)->real(), region, size, extend, p);
}
int fShmLock(sqlite3_file *f, int offset, int n, int flags) { return self(f)->real()->pMethods->xShmLock(self(f)->real(), offset, n, flags); }
void fShmBarrier(sqlite3_file *f) { self(f)->real()->pMethods->xShmBarrier(self(f)->real()); }
int fShmUnmap(sqlite3_file *f, int del) { return self(f)->real()->pMethods->xShmUnmap(self(f)->real(), del); }

// Version 2 adds the shared memory methods that WAL needs; xFetch and xUnfetch belong to version 3
// and stay null.
const sqlite3_io_methods methods = {
    2,        fClose,      fRead,  fWrite,         fTruncate,  fSync,     fFileSize, fLock,   fUnlock,
    fCheckReservedLock,    fFileControl,           fSectorSize, fDeviceCharacteristics, fShmMap, fShmLock,
    fShmBarrier, fShmUnmap, nullptr, nullptr,
};

sqlite3_vfs vfs;

int vOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = self(f);
    std::memset(file, 0, sizeof(FaultyFile));
    auto *real = static_cast<sqlite3_vfs *>(vfs.pAppData);
    std::memset(file->real(), 0, std::size_t(real->szOsFile));
    // The default file system gets its own sqlite3_vfs, since pAppData in the copy has been
    // replaced.
    const int rc = real->xOpen(real, name, file->real(), flags, outFlags);
    file->journal = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    // SQLite calls xClose even after a failed open if pMethods is set, so it is set only when the
    // wrapped file has methods to close with.
    file->base.pMethods = file->real()->pMethods ? &methods : nullptr;
    return rc;
}

}  // namespace

const char *faultyIndexFileSystem()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        auto *real = sqlite3_vfs_find(nullptr);
        vfs = *real;
        vfs.zName = "vantor-full-disk";
        // Room for both structs: with 16 bytes here and 120 wrapped, SQLite allocates 136.
        vfs.szOsFile = int(sizeof(FaultyFile)) + real->szOsFile;
        vfs.pAppData = real;
        vfs.xOpen = vOpen;
        vfs.pNext = nullptr;
        // The 0 keeps the default file system the default, so only an open that names this one
        // uses it.
        sqlite3_vfs_register(&vfs, 0);
    });
    return journalFull.load() ? vfs.zName : nullptr;
}

void setIndexJournalFull(bool full)
{
    (void)faultyIndexFileSystem();
    journalFull = full;
}

}  // namespace platform::photos
