/*
 * Finds a profile by probing candidate names in a fixed order, and tests file name endings.
 */
#include "profile_file.h"

#include <unistd.h>

std::string findProfileFile(unsigned int dataId, const std::string& model)
{
    const std::string stems[] = {std::to_string(dataId), model};
    for (const char* directory : {"./ini/", "./ini/zavuva/"}) {
        for (const std::string& stem : stems) {
            for (const char* suffix : {".yaml", ".ini"}) {
                const std::string name = directory + stem + suffix;
                // F_OK tests existence only, so an unreadable file also ends the search.
                if (access(name.c_str(), F_OK) == 0) {
                    return name;
                }
            }
        }
    }
    return std::string();
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first, since the unsigned subtraction would wrap for a shorter text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
