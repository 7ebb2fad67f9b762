#pragma once
// The file system the index is opened through: the default one (null), or while a
// test has set the journal full (`setIndexJournalFull`), one whose journal writes
// and shared memory fail as on a full disk.

namespace platform::photos {

const char *faultyIndexFileSystem();

}  // namespace platform::photos
