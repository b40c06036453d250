#pragma once

#include <cstddef>
#include <string>

class BoundedOutput;

// The rows of --csv after its header (csvHeader(), written by whoever opens
// the output): one row per device round, "time,dataId," and the nine
// values, each handed to the output as its round completes.
class CsvRows {
public:
    // `output` must outlive the rows.
    explicit CsvRows(BoundedOutput& output) : output_(output) {}

    // Writes the row of a SendSP record; false when it was dropped.
    bool write(const unsigned char* record, std::size_t length);

private:
    BoundedOutput& output_;
};

// "time,dataId,22220,22223,...,22244"
std::string csvHeader();

// "2026-12-21 08:15:39,42,20.230469,..." from a 47-byte record: its own stamp
// (local time) and data id, then each value in the shortest text that reads
// back as the same float. Empty when the record is not 47 bytes.
std::string csvRow(const unsigned char* record, std::size_t length);
