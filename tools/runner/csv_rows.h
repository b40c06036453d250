#pragma once

#include <cstddef>
#include <string>

#include "bacnet/file_descriptor.h"

// The rows of --csv: a header naming the nine instances, then one row per
// device round, "time,dataId," and the nine values, each row written to the
// file (not buffered) as its round completes.
class CsvRows {
public:
    // Creates or truncates `path` and writes the header; throws
    // std::runtime_error with the reason when it cannot.
    explicit CsvRows(const std::string& path);
    CsvRows(const CsvRows&) = delete;
    CsvRows& operator=(const CsvRows&) = delete;

    // Writes the row of a SendSP record; false when the write failed, errno
    // then says why.
    bool write(const unsigned char* record, std::size_t length);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bacnet::FileDescriptor fd_;
};

// "time,dataId,22220,22223,...,22244"
std::string csvHeader();

// "2026-12-21 08:15:39,42,20.230469,..." from a 47-byte record: its own stamp
// (local time) and data id, then each value in the shortest text that reads
// back as the same float. Empty when the record is not 47 bytes.
std::string csvRow(const unsigned char* record, std::size_t length);
