/*
 * Turns a device record into a line of CSV text and hands it to a bounded output; the raw bytes
 * are copied into the record's struct first, so the caller's buffer needs no alignment.
 */
#include "csv_rows.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "bounded_output.h"
#include "duzoriz/record.h"

std::string csvHeader()
{
    std::string header = "time,dataId";
    for (const std::uint32_t instance : kDuzorizInstances) {
        header += "," + std::to_string(instance);
    }
    return header;
}

std::string csvRow(const unsigned char* record, std::size_t length)
{
    duzoriz_Data_t data;
    if (record == nullptr || length != sizeof(data)) {
        return std::string();
    }
    std::memcpy(&data, record, sizeof(data));
    const unsigned char* stamp = data.timeStamp;
    char text[64];
    // The year is two bytes, the low one first: 0xEA, 0x07 gives 0x07EA, which is 2026.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u,%u",
                  static_cast<unsigned>(stamp[0] | stamp[1] << 8), stamp[2], stamp[3], stamp[4],
                  stamp[5], stamp[6], static_cast<unsigned>(data.dataId));
    std::string row = text;
    for (const float value : data.values) {
        char digits[32];
        // to_chars() writes no terminating zero, so the text is appended up to its end pointer.
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        row += ',';
        row.append(digits, end);
    }
    return row;
}

bool CsvRows::write(const unsigned char* record, std::size_t length)
{
    // A record of another size has no row; the round summary says so.
    const std::string row = csvRow(record, length);
    return row.empty() || output_.put(row + "\n");
}
