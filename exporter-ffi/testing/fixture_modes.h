// The modes of qv_ffi_fixture_backup beside its default backup.
#pragma once

#include <filesystem>

// Conversations for the window: Ann's chat of `count` messages a minute
// apart ("message 0" the oldest; the newest replies to it), a group with
// every kind of row, Dan's chat with one attachment of each kind (pictures,
// a HEIC, a missing file, a decompression bomb, a script, a program named
// like a PDF), and two small ones.
void write_thread_backup(const std::filesystem::path& dir, int count);
