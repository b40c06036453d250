#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "host/ZELVDevice.h"
#include "support/log_capture.h"
#include "zozhost/events.h"
#include "zozhost/static_controller.h"
#include "zozhost/testing/recording_sink.h"
#include "zozhost/testing/scripted_client.h"

// A test's host: its event sink, its log, a scripted BACnet client and a
// controller that hands the host settings to devices in Init.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { zozhost::setEventSink(sink); }
    void TearDown() override { zozhost::setEventSink(nullptr); }

    // Host settings of a device with a peer, and the controller over them.
    std::shared_ptr<zozhost::StaticController> controllerFor(const std::string& peer,
                                                             Json::Value settings = Json::Value())
    {
        if (!peer.empty()) {
            settings["peer"] = peer;
        }
        controller = std::make_shared<zozhost::StaticController>(settings, client);
        return controller;
    }

    // Init of the host's own settings, as the host does before InitSetting.
    void hostInit(ZELVDevice& device, unsigned int dataId,
                  const std::string& peer = "127.0.0.1:47808", Json::Value settings = Json::Value())
    {
        device.Init(controllerFor(peer, std::move(settings)), dataId, Json::Value());
    }

    LogCapture log;
    std::shared_ptr<zozhost::RecordingSink> sink = std::make_shared<zozhost::RecordingSink>();
    std::shared_ptr<zozhost::ScriptedClient> client = std::make_shared<zozhost::ScriptedClient>();
    std::shared_ptr<zozhost::StaticController> controller;
};

// Bytes of a hex text; the test fails on a bad text.
std::string bytesOf(const std::string& hex);

// The JSON value of a text; the test fails on bad JSON.
Json::Value jsonOf(const std::string& text);
