/*
 * Reports JSON members whose names are not in a known list, and formats names and texts for such
 * messages. unknownMembers() builds each message from memberPath() and quoted(), which shorten
 * long input through head() and sizeNote(), so a huge name cannot flood the output.
 */
#include "member_check.h"

#include <algorithm>
#include <cctype>

#include <json/writer.h>

#include "closest_name.h"

namespace {

// The first kShownBytes bytes of `text`, not ending inside a UTF-8 sequence;
// all of it when it is not longer.
std::string head(const std::string& text)
{
    if (text.size() <= kShownBytes) {
        return text;
    }
    std::size_t end = kShownBytes;
    // text[end] is the first byte left out; if it continues a sequence, the cut moves back to that
    // sequence's lead byte, dropping the character whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string sizeNote(const std::string& text)
{
    return text.size() <= kShownBytes ? "" : " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string quoted(const std::string& text)
{
    std::string json = Json::valueToQuotedString(head(text).c_str());
    if (text.size() > kShownBytes) {
        // Goes in before the closing quote, so the dots stand inside the quotes and the byte count
        // after them.
        json.insert(json.size() - 1, "...");
    }
    return json + sizeNote(text);
}

std::string shown(const std::string& text)
{
    return text.size() <= kShownBytes ? text : head(text) + "..." + sizeNote(text);
}

std::string memberPath(const std::string& where, const std::string& name)
{
    // Other names are quoted, so a dot inside one is not taken for a path separator: "a" and "b.c"
    // give a."b.c". An empty name shows as "".
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    const std::string part = plain ? shown(name) : quoted(name);
    return where.empty() ? part : where + "." + part;
}

void unknownMembers(const Json::Value& json, const std::vector<std::string>& known,
                    const std::string& where, std::vector<std::string>& problems)
{
    // Looks at direct members only, and appends to `problems` without clearing it.
    if (!json.isObject()) {
        return;
    }
    for (const std::string& name : json.getMemberNames()) {
        if (std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        const std::string closest = closestName(name, known);
        std::string hint;
        // The full list is used only when closestName() returns nothing.
        for (const std::string& candidate : known) {
            hint += (hint.empty() ? "known: " : ", ") + candidate;
        }
        problems.push_back(memberPath(where, name) + ": unknown member (" +
                           (closest.empty() ? hint : "did you mean " + quoted(closest) + "?") +
                           ")");
    }
}
