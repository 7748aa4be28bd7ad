/*
 * Declares the records of a player's options and the OnlinePreferences unit that bundles them for
 * ProfileDetails and UpdateProfilePreferences. OnlineProfilePreferences nests video, gameplay and
 * audio settings with two player-settings entries, while the track list and key bindings are flat
 * records held in vectors. Each record has a type_name, a fields() list naming its members and a
 * defaulted ==, so whole option sets compare member by member. PreferenceDocuments writes the
 * three parts of OnlinePreferences as three separate JSON documents and reads them back.
 */
#pragma once
// A player's game options: the settings record, the music-player track list and the controller
// key bindings. The server gives none of the values a meaning and changes none of them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"

namespace vek {

// Numbers whose values belong to the game client; the server names none of them.
enum class CurrentCategory : std::int32_t {};
// An enum class with no enumerators can still hold every int32 value, so whatever number arrives
// for CurrentCategory, Config or CurCam is kept as is.
enum class Config : std::int32_t {};
enum class CurCam : std::int32_t {};

// Because == is defaulted, a NaN in any of the three floats makes a record compare unequal even to
// an identical copy of itself.
struct OnlineProfileVideoSettings {
  float FEScale = 0;
  float ScreenOffsetX = 0;
  float ScreenOffsetY = 0;
  bool WideScreen = false;

  static constexpr std::string_view type_name = "::vek::OnlineProfileVideoSettings";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlineProfileVideoSettings;
    return quorvex::fields(field("FEScale", &T::FEScale), field("ScreenOffsetX", &T::ScreenOffsetX),
                           field("ScreenOffsetY", &T::ScreenOffsetY), field("WideScreen", &T::WideScreen));
  }
  // OnlineProfilePreferences' own defaulted == uses this one to compare the nested video settings.
  friend bool operator==(const OnlineProfileVideoSettings&, const OnlineProfileVideoSettings&) = default;
};

struct OnlineProfileGameplaySettings {
  bool AutoSaveOn = false;
  bool RearviewOn = false;
  bool Damage = false;
  // SpeedoUnits and the other uint8_t options hold only 0 to 255, unlike the uint32_t MapItems.
  std::uint8_t SpeedoUnits = 0;
  std::uint8_t RacingMiniMapMode = 0;
  std::uint8_t ExploringMiniMapMode = 0;
  std::uint32_t MapItems = 0;
  std::uint8_t LastMapZoom = 0;
  std::uint8_t LastPursuitMapZoom = 0;
  std::uint8_t LastMapView = 0;
  bool JumpCam = false;
  // HighlightCam is a float among flags and bytes, so the NaN comparison rule applies to it too.
  float HighlightCam = 0;

  static constexpr std::string_view type_name = "::vek::OnlineProfileGameplaySettings";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlineProfileGameplaySettings;
    return quorvex::fields(
        field("AutoSaveOn", &T::AutoSaveOn), field("RearviewOn", &T::RearviewOn), field("Damage", &T::Damage),
        field("SpeedoUnits", &T::SpeedoUnits), field("RacingMiniMapMode", &T::RacingMiniMapMode),
        field("ExploringMiniMapMode", &T::ExploringMiniMapMode), field("MapItems", &T::MapItems),
        field("LastMapZoom", &T::LastMapZoom), field("LastPursuitMapZoom", &T::LastPursuitMapZoom),
        field("LastMapView", &T::LastMapView), field("JumpCam", &T::JumpCam),
        field("HighlightCam", &T::HighlightCam));
  }
  friend bool operator==(const OnlineProfileGameplaySettings&,
                         const OnlineProfileGameplaySettings&) = default;
};

// Nine volume floats followed by four signed int32 mode numbers; the NaN rule for == noted for the
// video settings holds here as well.
struct OnlineProfileAudioSettings {
  float MasterVol = 0;
  float SpeechVol = 0;
  float FEMusicVol = 0;
  float IGMusicVol = 0;
  float SoundEffectsVol = 0;
  float EngineVol = 0;
  float CarVol = 0;
  float AmbientVol = 0;
  float SpeedVol = 0;
  // The mode numbers are signed, so a negative value is kept.
  std::int32_t AudioMode = 0;
  std::int32_t InteractiveMusicMode = 0;
  std::int32_t MelovoxMode = 0;
  std::int32_t PlayState = 0;

  static constexpr std::string_view type_name = "::vek::OnlineProfileAudioSettings";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlineProfileAudioSettings;
    return quorvex::fields(field("MasterVol", &T::MasterVol), field("SpeechVol", &T::SpeechVol),
                           field("FEMusicVol", &T::FEMusicVol), field("IGMusicVol", &T::IGMusicVol),
                           field("SoundEffectsVol", &T::SoundEffectsVol), field("EngineVol", &T::EngineVol),
                           field("CarVol", &T::CarVol), field("AmbientVol", &T::AmbientVol),
                           field("SpeedVol", &T::SpeedVol), field("AudioMode", &T::AudioMode),
                           field("InteractiveMusicMode", &T::InteractiveMusicMode),
                           field("MelovoxMode", &T::MelovoxMode), field("PlayState", &T::PlayState));
  }
  friend bool operator==(const OnlineProfileAudioSettings&, const OnlineProfileAudioSettings&) = default;
};

// Eight flags, the two opaque enum values and three byte-sized options;
// OnlineProfilePreferences::ThePlayerSettings holds two of these records.
struct OnlineProfilePlayerSettings {
  bool GaugesOn = false;
  bool PositionOn = false;
  bool LapInfoOn = false;
  bool ScoreOn = false;
  bool Rumble = false;
  bool LeaderboardOn = false;
  bool TransmissionPromptOn = false;
  bool DriveWithAnalog = false;
  ::vek::Config Config{};
  ::vek::CurCam CurCam{};
  std::uint8_t SplitTimeType = 0;
  std::uint8_t Transmission = 0;
  std::uint8_t Handling = 0;

  static constexpr std::string_view type_name = "::vek::OnlineProfilePlayerSettings";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlineProfilePlayerSettings;
    return quorvex::fields(field("GaugesOn", &T::GaugesOn), field("PositionOn", &T::PositionOn),
                           field("LapInfoOn", &T::LapInfoOn), field("ScoreOn", &T::ScoreOn),
                           field("Rumble", &T::Rumble), field("LeaderboardOn", &T::LeaderboardOn),
                           field("TransmissionPromptOn", &T::TransmissionPromptOn),
                           field("DriveWithAnalog", &T::DriveWithAnalog), field("Config", &T::Config),
                           field("CurCam", &T::CurCam), field("SplitTimeType", &T::SplitTimeType),
                           field("Transmission", &T::Transmission), field("Handling", &T::Handling));
  }
  friend bool operator==(const OnlineProfilePlayerSettings&, const OnlineProfilePlayerSettings&) = default;
};

// The record that WriteProfilePreferencesDocument turns into JSON and
// ReadProfilePreferencesDocument rebuilds.
struct OnlineProfilePreferences {
  ::vek::CurrentCategory CurrentCategory{};
  // Each nested settings record is held by value, so copying the preferences copies every option.
  OnlineProfileVideoSettings TheVideoSettings;
  OnlineProfileGameplaySettings TheGameplaySettings;
  OnlineProfileAudioSettings TheAudioSettings;
  // Always both entries, record after record, on the wire and in JSON.
  std::array<OnlineProfilePlayerSettings, 2> ThePlayerSettings{};

  static constexpr std::string_view type_name = "::vek::OnlineProfilePreferences";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlineProfilePreferences;
    return quorvex::fields(
        field("CurrentCategory", &T::CurrentCategory), field("TheVideoSettings", &T::TheVideoSettings),
        field("TheGameplaySettings", &T::TheGameplaySettings),
        field("TheAudioSettings", &T::TheAudioSettings), field("ThePlayerSettings", &T::ThePlayerSettings));
  }
  friend bool operator==(const OnlineProfilePreferences&, const OnlineProfilePreferences&) = default;
};

// One entry of the music-player track list.
struct OnlineProfileMelovoxRecord {
  // SongIndex is a 32-bit number and PlayabilityField is one byte; the list of these records forms
  // its own document.
  std::uint32_t SongIndex = 0;
  std::uint8_t PlayabilityField = 0;

  static constexpr std::string_view type_name = "::vek::OnlineProfileMelovoxRecord";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("SongIndex", &OnlineProfileMelovoxRecord::SongIndex),
                           field("PlayabilityField", &OnlineProfileMelovoxRecord::PlayabilityField));
  }
  friend bool operator==(const OnlineProfileMelovoxRecord&, const OnlineProfileMelovoxRecord&) = default;
};

}  // namespace vek

namespace vek::packets::career {

// One binding in the controller document. type is free text with no length bound in fields(),
// unlike the login and chat strings, and the four int32 codes are two plain keys and two gamepad
// keys, each pair a primary and a secondary.
struct ControllerKeyBinding {
  std::string type;  // what the binding is for
  std::int32_t key_primary = 0;
  std::int32_t key_secondary = 0;
  std::int32_t key_gamepad_primary = 0;
  std::int32_t key_gamepad_secondary = 0;

  static constexpr std::string_view type_name = "vek::packets::career::ControllerKeyBinding";
  static constexpr auto fields() {
    using quorvex::field;
    using T = ControllerKeyBinding;
    return quorvex::fields(field("type", &T::type), field("key_primary", &T::key_primary),
                           field("key_secondary", &T::key_secondary),
                           field("key_gamepad_primary", &T::key_gamepad_primary),
                           field("key_gamepad_secondary", &T::key_gamepad_secondary));
  }
  friend bool operator==(const ControllerKeyBinding&, const ControllerKeyBinding&) = default;
};

// The unit both ProfileDetails and UpdateProfilePreferences carry; it has no JSON form of its
// own (the career data keeps its three parts as three documents).
struct OnlinePreferences {
  std::optional<vek::OnlineProfilePreferences> preferences;  // may be cut off at the end of a body
  // Written and read as its own document by WriteMelovoxDocument and ReadMelovoxDocument.
  std::vector<vek::OnlineProfileMelovoxRecord> music_tracks;
  // Likewise for the key bindings, through the controller-config document functions.
  std::vector<ControllerKeyBinding> controller_keybinds;

  static constexpr std::string_view type_name = "vek::packets::career::OnlinePreferences";
  static constexpr auto fields() {
    using quorvex::field;
    using T = OnlinePreferences;
    return quorvex::fields(field("preferences", &T::preferences), field("music_tracks", &T::music_tracks),
                           field("controller_keybinds", &T::controller_keybinds));
  }
  // The defaulted == compares the optional first, so an absent preferences record never equals a
  // present one, even one holding all-default values.
  friend bool operator==(const OnlinePreferences&, const OnlinePreferences&) = default;
};

}  // namespace vek::packets::career
