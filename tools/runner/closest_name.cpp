/*
 * Measures a name against each known one with an edit distance kept in a single row, and returns
 * the first of the nearest within its limit.
 */
#include "closest_name.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace {

std::size_t editDistance(const std::string& from, const std::string& to)
{
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        // Keeps the value up and to the left, which the write to row[j] below would lose.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(from[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(to[j - 1]));
            const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + !same});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row.back();
}

}  // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& known)
{
    std::string closest;
    std::size_t best = 0;
    for (const std::string& candidate : known) {
        const std::size_t distance = editDistance(name, candidate);
        // An 8-letter candidate may be 4 edits away, a 3-letter one 2.
        const std::size_t near = std::max<std::size_t>(2, candidate.size() / 2);
        // best means nothing until closest is set.
        if (distance <= near && (closest.empty() || distance < best)) {
            closest = candidate;
            best = distance;
        }
    }
    return closest;
}
