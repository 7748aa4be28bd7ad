/*
 * Defines one client packet, NotifyAccountLogin, whose only field is a nested SocialMediaAccount
 * record. That record is a 64-bit id followed by three counted strings: service, login and
 * pretty_name.
 */
#pragma once
// A player's social-media account notice; read in full and ignored.
#include <cstdint>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::social {

struct SocialMediaAccount {
  std::uint64_t id = 0;
  quorvex::counted_string service;
  quorvex::counted_string login;
  quorvex::counted_string pretty_name;

  static constexpr std::string_view type_name = "vek::packets::social::SocialMediaAccount";
  static constexpr auto fields() {
    using quorvex::field;
    using T = SocialMediaAccount;
    // The three strings follow the id in the listed order, so reordering these entries changes
    // what a client must send.
    return quorvex::fields(field("id", &T::id), field("service", &T::service), field("login", &T::login),
                           field("pretty_name", &T::pretty_name));
  }
  // Defaulted equality compares the id and all three strings.
  friend bool operator==(const SocialMediaAccount&, const SocialMediaAccount&) = default;
};

struct NotifyAccountLogin {
  SocialMediaAccount account;

  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyAccountLogin;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::social::NotifyAccountLogin";
  static constexpr auto fields() {
    // The account is the packet's single field, so the body is exactly one SocialMediaAccount.
    return quorvex::fields(quorvex::field("account", &NotifyAccountLogin::account));
  }
  friend bool operator==(const NotifyAccountLogin&, const NotifyAccountLogin&) = default;
};

}  // namespace vek::packets::social
