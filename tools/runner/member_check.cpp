/*
 * Reports the members of a JSON object that nothing reads, each with its path and a hint at the
 * right name. Problems are appended, so one list can gather those of several objects.
 */
#include "member_check.h"

#include <algorithm>
#include <cctype>

#include <json/writer.h>

#include "closest_name.h"

std::string quoted(const std::string& text)
{
    return Json::valueToQuotedString(text.c_str());
}

std::string memberPath(const std::string& where, const std::string& name)
{
    // An empty name needs its own test, as all_of is true for it. The cast is needed because
    // isalnum is undefined for negative char values.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    return where + "." + (plain ? name : quoted(name));
}

void unknownMembers(const Json::Value& json, const std::vector<std::string>& known,
                    const std::string& where, std::vector<std::string>& problems)
{
    if (!json.isObject()) {
        return;
    }
    for (const std::string& name : json.getMemberNames()) {
        if (std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        const std::string closest = closestName(name, known);
        std::string hint;
        // Used when no known name is near: the hint then lists them all, as in "it reads host,
        // port".
        for (const std::string& candidate : known) {
            hint += (hint.empty() ? "it reads " : ", ") + candidate;
        }
        problems.push_back(memberPath(where, name) + " is not read (" +
                           (closest.empty() ? hint : "did you mean " + quoted(closest) + "?") +
                           ")");
    }
}
