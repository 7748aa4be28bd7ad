/*
 * Holds the default configuration as raw JSON text, plus a helper that parses it and puts in ports
 * free right now. Tests start from this document, change the keys they need, and write it into a
 * run folder as core-server.json before starting the real server. Test code reads the game and web
 * API ports back out of the returned document to connect to the server.
 */
#pragma once
// The configuration file a server writes when it finds none, byte for byte.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/FreePort.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {

// The raw string's json delimiter lets the text hold quotes unescaped. Keys are sorted
// alphabetically at every level, the order nlohmann::json's default map-backed object keeps when
// it dumps a parsed document.
inline constexpr std::string_view kDefaultConfigDocument = R"json({
    "announcements": {
        "broadcastPrefix": "[SERVER]",
        "gameAnnouncementIntervalSeconds": 60,
        "gameAnnouncementPacks": null,
        "joinAnnouncementPacks": null
    },
    "auth": {
        "enabled": true,
        "local": {
            "dbPath": "./core-gpauth-accounts.sqlite"
        },
        "method": "local",
        "remote": {
            "apiPort": 1234,
            "apiToken": "tulipfox",
            "apiUrl": "localhost"
        },
        "signUpPage": ""
    },
    "bans": {
        "dbPath": "./core-ban-data.sqlite",
        "useBanSystem": true
    },
    "career": {
        "apiToken": "",
        "coinPurchasePage": "",
        "communityPage": "",
        "enabled": false,
        "hostname": "localhost",
        "port": 1991,
        "supporterPage": ""
    },
    "identity": {
        "relationshipDbPath": "./core-identity-relationships.sqlite"
    },
    "lighting": {
        "cyclePackFilenames": null,
        "dayLengthSeconds": 1440,
        "startupCycle": "",
        "timePacketsPerSecond": 5
    },
    "multiplayer": {
        "gamePort": 1551,
        "passwordProtected": false,
        "rconEnabled": false,
        "rconPassword": "tulipfox",
        "serverDescription": "Nothing much going on here...",
        "serverName": "A VEK Server",
        "serverPassword": ""
    },
    "purgatory": {
        "enabled": true,
        "timeoutSeconds": 5
    },
    "racing": {
        "gamemodeDefinitionsConfigPath": "./gamemodes/default.json",
        "raceInfoSetPath": "./races"
    },
    "resources": {
        "resourcesRoot": "./resources"
    },
    "roles": {
        "apiPort": 1989,
        "apiToken": "",
        "apiUrl": "localhost"
    },
    "speedtraps": {
        "dbPath": ""
    },
    "sync": {
        "syncPacketsPerSecond": 20
    },
    "telemetry": {
        "hostname": "localhost",
        "port": 1861
    },
    "verification": {
        "fingerprintStorages": null,
        "restrictionConfigs": null,
        "verifyGameplayAttributes": true,
        "verifySyncPackets": true,
        "verifyVehicleAttributes": true
    },
    "watchdog": {
        "enabled": false,
        "hostname": "localhost",
        "id": "",
        "port": 1666,
        "secret": ""
    },
    "webapi": {
        "apiPort": 1552
    },
    "world": {
        "copsEnabled": true,
        "disableJumpStabilizer": false,
        "enableFreeroamCollisions": true,
        "enableRaceCollisions": true,
        "gameSpeed": 1.0,
        "trafficDensity": 1.0,
        "trafficEnabled": false
    }
})json";

// The default file on game and web API ports that are free now, so that tests running beside
// one another cannot take each other's.
inline nlohmann::json DefaultDocumentOnFreePorts() {
  // Parsing on each call gives every caller its own copy, which it may change without affecting
  // any other test.
  nlohmann::json document = nlohmann::json::parse(kDefaultConfigDocument);
  // ReservedPort is called once for each port. Tests read these two values back, gamePort to
  // connect clients and apiPort to reach the web API.
  document["multiplayer"]["gamePort"] = test::ReservedPort();
  document["webapi"]["apiPort"] = test::ReservedPort();
  return document;
}

}  // namespace vek::startup_test
