/*
 * Turns a raw record into one line of text and writes it straight to the descriptor. The
 * constructor opens the file and writes the header, then write() passes each record through
 * csvRow(), whose empty result means that there is no row and is no failure.
 */
#include "csv_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "duzoriz/record.h"
#include "write_all.h"
#include "zozhost/system_error.h"

namespace {

bool writeLine(int fd, const std::string& line)
{
    return writeAll(fd, line.data(), line.size()) == line.size();
}

}  // namespace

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
    // Copied rather than cast, since a byte pointer promises no alignment for the struct.
    std::memcpy(&data, record, sizeof(data));
    const unsigned char* stamp = data.timeStamp;
    char text[64];
    // The year is stored low byte first: bytes 0xEA and 0x07 make 0x07EA, which is 2026.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u,%u",
                  static_cast<unsigned>(stamp[0] | stamp[1] << 8), stamp[2], stamp[3], stamp[4],
                  stamp[5], stamp[6], static_cast<unsigned>(data.dataId));
    std::string row = text;
    for (const float value : data.values) {
        char digits[32];
        // to_chars writes no terminator, so the returned end pointer bounds the append.
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        row += ',';
        row.append(digits, end);
    }
    return row;
}

CsvRows::CsvRows(const std::string& path)
    : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
{
    if (!fd_ || !writeLine(fd_.get(), csvHeader() + "\n")) {
        throw std::runtime_error(host::systemError("cannot write " + path, errno));
    }
}

bool CsvRows::write(const unsigned char* record, std::size_t length)
{
    // A record of another size has no row; the round summary says so.
    const std::string row = csvRow(record, length);
    return row.empty() || writeLine(fd_.get(), row + "\n");
}
