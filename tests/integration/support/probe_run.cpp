/*
 * Runs the probe binary once, keeps its exit and output for assertions, and parses output lines
 * back into one JSON document.
 */
#include "support/probe_run.h"

#include <memory>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace it {

std::string ProbeRun::text() const
{
    std::string joined = "status: " + (status ? describe(*status) : "did not exit") + "\n";
    for (const std::string& line : out) {
        joined += "out: " + line + "\n";
    }
    for (const std::string& line : err) {
        joined += "err: " + line + "\n";
    }
    return joined;
}

ProbeRun runProbe(const std::vector<std::string>& args, std::chrono::seconds limit,
                  const std::string& shell)
{
    ChildProcess::Options options;
    if (!shell.empty()) {
        // The probe's path, added next, becomes $0 of this script; without a shell it is argv[0]
        // itself.
        options.argv = {"/bin/sh", "-c", shell};
    }
    options.argv.push_back(DUZORIZ_PROBE_PATH);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    ChildProcess probe(options);
    ProbeRun run;
    // Reads the output as well, so the lines are copied only afterwards.
    run.status = probe.wait(limit);
    run.out = probe.lines(ChildProcess::Stream::Out);
    run.err = probe.lines(ChildProcess::Stream::Err);
    return run;
}

Json::Value parseJson(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        // Records the failure without leaving the function, so the caller goes on with `value` as
        // the parser left it.
        ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    }
    return value;
}

}  // namespace it
