#include "support/host_fixture.h"

#include <sstream>

#include <json/reader.h>

#include "zozhost/hex.h"

std::string bytesOf(const std::string& hex)
{
    std::string bytes;
    EXPECT_TRUE(zozhost::fromHex(hex, bytes)) << hex;
    return bytes;
}

Json::Value jsonOf(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
    return value;
}
