"""The site-file schema in docs/ against the example site files, and against
site files the runner refuses: each must be refused by the schema too, and by
duzoriz-probe --site (exit 2, before any traffic), which reads site files by
the runner's rules.

usage: check_site_schema.py SCHEMA EXAMPLES_DIR DUZORIZ_PROBE
"""

import json
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

# Site files the runner refuses, by what is wrong with them.
REFUSED = {
    "no devices": {"devices": []},
    "no device list": {},
    "unknown top member": {"devices": [{"dataId": 1}], "device": []},
    "data id missing": {"devices": [{"peer": "127.0.0.1:47808"}]},
    "data id null, as --write-site leaves it": {"devices": [{"dataId": None, "peer": "127.0.0.1:47808"}]},
    "data id negative": {"devices": [{"dataId": -1}]},
    "data id too large": {"devices": [{"dataId": 4294967296}]},
    "data id a text": {"devices": [{"dataId": "42"}]},
    "unknown device member": {"devices": [{"dataId": 1, "peers": "127.0.0.1:47808"}]},
    "peer a number": {"devices": [{"dataId": 1, "peer": 47808}]},
    "dnet without dadr": {"devices": [{"dataId": 1, "peer": "127.0.0.1:47808", "dnet": 5}]},
    "dadr without dnet": {"devices": [{"dataId": 1, "peer": "127.0.0.1:47808", "dadr": "0c"}]},
    "dnet without peer": {"devices": [{"dataId": 1, "dnet": 5, "dadr": "0c"}]},
    "dnet zero": {"devices": [{"dataId": 1, "peer": "127.0.0.1:1", "dnet": 0, "dadr": "0c"}]},
    "dnet global broadcast": {"devices": [{"dataId": 1, "peer": "127.0.0.1:1", "dnet": 65535, "dadr": "0c"}]},
    "dadr seven octets": {"devices": [{"dataId": 1, "peer": "127.0.0.1:1", "dnet": 5, "dadr": "01020304050607"}]},
    "dadr odd digits": {"devices": [{"dataId": 1, "peer": "127.0.0.1:1", "dnet": 5, "dadr": "c"}]},
    "bacnet not an object": {"devices": [{"dataId": 1, "bacnet": 3}]},
    "unknown bacnet member": {"devices": [{"dataId": 1, "bacnet": {"timeout": 5}}]},
    "time-out zero": {"devices": [{"dataId": 1, "bacnet": {"timeoutMs": 0}}]},
    "time-out too long": {"devices": [{"dataId": 1, "bacnet": {"timeoutMs": 600001}}]},
    "retries negative": {"devices": [{"dataId": 1, "bacnet": {"retries": -1}}]},
    "retries too many": {"devices": [{"dataId": 1, "bacnet": {"retries": 101}}]},
    "local port zero": {"devices": [{"dataId": 1, "bacnet": {"localPort": 0}}]},
    "local port too large": {"devices": [{"dataId": 1, "bacnet": {"localPort": 65536}}]},
    "config not an object": {"devices": [{"dataId": 1, "config": []}]},
    "aoSettings not an object": {"devices": [{"dataId": 1, "aoSettings": []}]},
    "template flag not a boolean": {"devices": [{"dataId": 1, "aoSettings": {"AI0622201": {"absEnable": 1}}}]},
    "template delta not a number": {"devices": [{"dataId": 1, "aoSettings": {"AI0622201": {"absDelta": "0.5"}}}]},
    "cache not hex": {"devices": [{"dataId": 1, "cache": "xyz"}]},
}


# Site files the runner takes, with every member: the schema takes them too.
# Their peers are a loopback port nobody serves, read once with a short
# time-out: the probe finds them unreachable (exit 1), not refused (exit 2).
QUIET = {"timeoutMs": 100, "retries": 0}
ACCEPTED = {
    "every member": {"devices": [{
        "dataId": 0, "peer": "127.0.0.1:9", "dnet": 65534, "dadr": "0a1B2c3D4e5F",
        "bacnet": dict(QUIET, localPort=65535), "config": {"appSetting": {"b_mode": "5"}},
        "aoSettings": {"AI0622201": {"absEnable": True, "absDelta": 0.5, "percentEnable": False,
                                     "percentDelta": 2, "periodEnable": True, "periodMinutes": 15,
                                     "lastReportTime": 0, "lastReportValue": -1.5}},
        "cache": "00" * 47}]},
    "null members as absent": {"devices": [{
        "dataId": 4294967295, "peer": None, "bacnet": None, "config": None, "aoSettings": None,
        "cache": None}]},
    "empty peer, two devices": {"devices": [
        {"dataId": 1, "peer": ""}, {"dataId": 2, "peer": "127.0.0.1:9", "bacnet": QUIET}]},
}


def main():
    schema_file, examples, probe = sys.argv[1:4]
    schema = json.loads(pathlib.Path(schema_file).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []

    site_files = sorted(pathlib.Path(examples).glob("*.json"))
    if not site_files:
        failures.append(f"no site file in {examples}")
    for site_file in site_files:
        for error in validator.iter_errors(json.loads(site_file.read_text())):
            failures.append(f"{site_file.name}: {error.json_path}: {error.message}")

    with tempfile.TemporaryDirectory() as folder:
        def probe_exit(site):
            path = pathlib.Path(folder) / "site.json"
            path.write_text(json.dumps(site))
            run = subprocess.run([probe, "--site", str(path), "--quiet"], capture_output=True,
                                 text=True, timeout=30)
            return run.returncode, run.stderr.strip()

        for name, site in REFUSED.items():
            if validator.is_valid(site):
                failures.append(f"the schema takes what the runner refuses: {name}")
            code, message = probe_exit(site)
            if code != 2:
                failures.append(f"duzoriz-probe --site takes {name}: exit {code} {message}")
        for name, site in ACCEPTED.items():
            for error in validator.iter_errors(site):
                failures.append(f"the schema refuses {name}: {error.json_path}: {error.message}")
            code, message = probe_exit(site)
            if code != 1:
                failures.append(f"duzoriz-probe --site does not find {name} unreachable "
                                f"(exit 1): exit {code} {message}")

    for failure in failures:
        print(failure)
    print(f"{len(site_files)} example site files, {len(REFUSED)} refused and {len(ACCEPTED)}"
          " accepted site files checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
