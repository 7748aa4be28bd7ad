/*
 * Declares the online-career packets. EnableOnlineCareer and ProfileDetails go from server to
 * client; the vehicle purchase, sale, customization and tuning notices and
 * UpdateProfilePreferences go from client to server. Each packet pairs its members with a packet
 * type, a direction, a type_name and a fields() list of named members, while nested records such
 * as VehicleInfo, OwnedMarker and the customization items carry only type_name and fields(). A
 * static_assert placed right after each packet marked plain fixes its byte size. Cars are named in
 * two id spaces, career cids and stock cids, and markers by raw PlayerMarkerType indexes.
 */
#pragma once
// The online career: the profile the server sends and what the player did in the career screens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/PerformanceTuning.h"
#include "wire/Record.h"
#include "wire/VehicleCustomization.h"
#include "wire/packets/PlayerMarkerType.h"
#include "wire/packets/preferences.h"

namespace vek::packets::career {

// Server packet with a single flag; the defaulted == compares that flag alone.
struct EnableOnlineCareer {
  bool saving_enabled = false;  // the server always sends false

  static constexpr vek::PacketType packet_type = vek::PacketType::EnableOnlineCareer;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::career::EnableOnlineCareer";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("saving_enabled", &EnableOnlineCareer::saving_enabled));
  }
  friend bool operator==(const EnableOnlineCareer&, const EnableOnlineCareer&) = default;
};

// One car entry, used by both the owned list and the stock list in ProfileDetails, so cid must be
// read according to the list the entry came from.
struct VehicleInfo {
  std::uint32_t cid = 0;  // a career car id, or a stock car id in the stock list
  quorvex::counted_string model;
  std::optional<vek::VehicleCustomization> customization;  // absent for stock cars

  static constexpr std::string_view type_name = "vek::packets::career::VehicleInfo";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("cid", &VehicleInfo::cid), field("model", &VehicleInfo::model),
                           field("customization", &VehicleInfo::customization));
  }
};

// Wraps the owned cars and the selection into one record, which ProfileDetails holds as its
// owned_cars member.
struct OwnedCarList {
  std::vector<VehicleInfo> cars;
  std::uint32_t selected_cid = 0;  // may name a car the list leaves out

  static constexpr std::string_view type_name = "vek::packets::career::OwnedCarList";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("cars", &OwnedCarList::cars),
                           field("selected_cid", &OwnedCarList::selected_cid));
  }
};

// type is a raw uint32 rather than the PlayerMarkerType enum, so a number past the last declared
// marker still decodes unchanged; param is kept alongside it without any check.
struct OwnedMarker {
  std::uint32_t type = 0;  // a PlayerMarkerType index
  std::uint32_t param = 0;

  static constexpr std::string_view type_name = "vek::packets::career::OwnedMarker";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("type", &OwnedMarker::type), field("param", &OwnedMarker::param));
  }
  friend bool operator==(const OwnedMarker&, const OwnedMarker&) = default;
};

// The whole career profile the server sends: money, bounty and level, owned and stock cars,
// markers, the player's options and the rap-sheet flag with its case name. Unlike most packets in
// this file, it has no defaulted ==.
struct ProfileDetails {
  std::uint32_t bounty = 0;
  std::uint32_t cash = 0;
  std::uint32_t race_bin = 0;  // current blacklist level
  // A nested record rather than a bare vector, because it also holds selected_cid.
  OwnedCarList owned_cars;
  std::vector<VehicleInfo> stock_cars;
  std::vector<OwnedMarker> owned_markers;
  // The same OnlinePreferences unit that UpdateProfilePreferences carries from the client.
  OnlinePreferences preferences;
  bool rap_sheet_enabled = false;
  quorvex::counted_string rap_sheet_case_name;

  static constexpr vek::PacketType packet_type = vek::PacketType::ProfileDetails;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::career::ProfileDetails";
  static constexpr auto fields() {
    using quorvex::field;
    using T = ProfileDetails;
    return quorvex::fields(field("bounty", &T::bounty), field("cash", &T::cash),
                           field("race_bin", &T::race_bin), field("owned_cars", &T::owned_cars),
                           field("stock_cars", &T::stock_cars), field("owned_markers", &T::owned_markers),
                           field("preferences", &T::preferences),
                           field("rap_sheet_enabled", &T::rap_sheet_enabled),
                           field("rap_sheet_case_name", &T::rap_sheet_case_name));
  }
};

// Read in one fixed-size step: a short body fails with the bare read-past-end text.
struct NotifyVehiclePurchased {
  // An id from the stock list (VehicleInfo::cid inside ProfileDetails::stock_cars), not a career
  // car id.
  std::uint32_t stock_cid = 0;

  // Adding a member here changes the fixed size and breaks the static_assert below, which pins the
  // body to this one uint32.
  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyVehiclePurchased;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::career::NotifyVehiclePurchased";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("stock_cid", &NotifyVehiclePurchased::stock_cid));
  }
  friend bool operator==(const NotifyVehiclePurchased&, const NotifyVehiclePurchased&) = default;
};
static_assert(quorvex::fixed_size<NotifyVehiclePurchased>() == 4);

// Read in one fixed-size step: a short body fails with the bare read-past-end text.
struct NotifyVehicleSold {
  // The id of a car the player owns, from the career id space rather than the stock one.
  std::uint32_t career_cid = 0;

  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyVehicleSold;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::career::NotifyVehicleSold";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("career_cid", &NotifyVehicleSold::career_cid));
  }
  friend bool operator==(const NotifyVehicleSold&, const NotifyVehicleSold&) = default;
};
static_assert(quorvex::fixed_size<NotifyVehicleSold>() == 4);

// Values are decoded unchanged; the career service refuses what it cannot use.
struct VisualCustomizationItem {
  std::uint8_t index = 0;  // the visual part slot
  std::string old_name;
  std::string new_name;
  std::uint16_t old_value = 0;
  std::uint16_t new_value = 0;
  std::uint32_t old_level = 0;  // price-list positions in the slot's category
  std::uint32_t new_level = 0;
  std::uint32_t price = 0;  // the client's figures; only logged
  std::uint32_t trade_in = 0;

  static constexpr std::string_view type_name = "vek::packets::career::VisualCustomizationItem";
  static constexpr auto fields() {
    using quorvex::field;
    using T = VisualCustomizationItem;
    return quorvex::fields(field("index", &T::index), field("old_name", &T::old_name),
                           field("new_name", &T::new_name), field("old_value", &T::old_value),
                           field("new_value", &T::new_value), field("old_level", &T::old_level),
                           field("new_level", &T::new_level), field("price", &T::price),
                           field("trade_in", &T::trade_in));
  }
  friend bool operator==(const VisualCustomizationItem&, const VisualCustomizationItem&) = default;
};

// One performance-part change. Like OwnedMarker::type, type is a raw uint32, so a value outside
// PerformancePartType still decodes.
struct PerformanceCustomizationItem {
  std::uint32_t type = 0;  // PerformancePartType
  std::uint32_t old_level = 0;
  std::uint32_t new_level = 0;
  std::uint32_t price = 0;  // the client's figures; only logged
  std::uint32_t trade_in = 0;
  // Carried as sent, with the other client figures; nothing in this struct checks new_level
  // against it.
  std::uint32_t vehicle_max_upgrade_level = 0;
  bool junkman = false;  // paid with a junkman marker instead of money

  static constexpr std::string_view type_name = "vek::packets::career::PerformanceCustomizationItem";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PerformanceCustomizationItem;
    return quorvex::fields(
        field("type", &T::type), field("old_level", &T::old_level), field("new_level", &T::new_level),
        field("price", &T::price), field("trade_in", &T::trade_in),
        field("vehicle_max_upgrade_level", &T::vehicle_max_upgrade_level), field("junkman", &T::junkman));
  }
  friend bool operator==(const PerformanceCustomizationItem&, const PerformanceCustomizationItem&) = default;
};

// A car's customization changes as two lists, either of which may be empty; for example, a change
// to visual slots only arrives with an empty performance list.
struct NotifyVehicleCustomizationUpdated {
  std::uint32_t cid = 0;
  std::vector<VisualCustomizationItem> visual;
  std::vector<PerformanceCustomizationItem> performance;

  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyVehicleCustomizationUpdated;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::career::NotifyVehicleCustomizationUpdated";
  static constexpr auto fields() {
    using quorvex::field;
    using T = NotifyVehicleCustomizationUpdated;
    return quorvex::fields(field("cid", &T::cid), field("visual", &T::visual),
                           field("performance", &T::performance));
  }
  friend bool operator==(const NotifyVehicleCustomizationUpdated&,
                         const NotifyVehicleCustomizationUpdated&) = default;
};

// The client's edited options, in the same unit ProfileDetails sends. Its defaulted == needs
// OnlinePreferences' own ==, which preferences.h defines.
struct UpdateProfilePreferences {
  OnlinePreferences preferences;

  static constexpr vek::PacketType packet_type = vek::PacketType::UpdateProfilePreferences;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::career::UpdateProfilePreferences";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("preferences", &UpdateProfilePreferences::preferences));
  }
  friend bool operator==(const UpdateProfilePreferences&, const UpdateProfilePreferences&) = default;
};

// Read in one fixed-size step: a short body fails with the bare read-past-end text. The tuning
// is taken bit for bit.
struct NotifyPerformanceTuningUpdated {
  std::uint32_t cid = 0;
  // The assert below fixes the body at 32 bytes, so with the 4-byte cid the tuning takes the other
  // 28. Changing PerformanceTuning's size breaks that assert.
  vek::PerformanceTuning tuning;

  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyPerformanceTuningUpdated;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::career::NotifyPerformanceTuningUpdated";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("cid", &NotifyPerformanceTuningUpdated::cid),
                           field("tuning", &NotifyPerformanceTuningUpdated::tuning));
  }
};
static_assert(quorvex::fixed_size<NotifyPerformanceTuningUpdated>() == 32);

}  // namespace vek::packets::career
