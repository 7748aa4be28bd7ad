/*
 * Declares server dialogs and the client's reply. Each Show packet embeds a BaseDialogInfo
 * carrying an id, title, description and buttons; ShowListDialog adds selectable items and
 * ShowTextInputDialog a password flag. The client answers with DialogResponse, which gives the
 * dialog id, the clicked button's index, any typed text and a list index. The id is what ties a
 * response to the dialog it answers.
 */
#pragma once
// Server-driven dialogs and the client's answer.
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::ui {

// The part common to every dialog.
struct BaseDialogInfo {
  std::uint32_t id = 0;  // echoed by the client as DialogResponse::dialog_id
  quorvex::counted_string title;
  quorvex::counted_string description;
  std::vector<quorvex::counted_string> buttons;  // answered by index, in display order

  static constexpr std::string_view type_name = "vek::packets::ui::BaseDialogInfo";
  static constexpr auto fields() {
    using quorvex::field;
    using T = BaseDialogInfo;
    // The field list fixes the wire order, and every Show packet nests this record as its first
    // field.
    return quorvex::fields(field("id", &T::id), field("title", &T::title),
                           field("description", &T::description), field("buttons", &T::buttons));
  }
  friend bool operator==(const BaseDialogInfo&, const BaseDialogInfo&) = default;
};

struct ListSelectItem {
  quorvex::counted_string ui_name;  // the text shown
  quorvex::counted_string id;       // the entry's key, chosen by the sender

  static constexpr std::string_view type_name = "vek::packets::ui::ListSelectItem";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("ui_name", &ListSelectItem::ui_name), field("id", &ListSelectItem::id));
  }
  friend bool operator==(const ListSelectItem&, const ListSelectItem&) = default;
};

struct ShowMessageDialog {
  // A message dialog carries nothing beyond the common part, so its only answers are info's
  // buttons.
  BaseDialogInfo info;

  static constexpr vek::PacketType packet_type = vek::PacketType::ShowMessageDialog;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::ui::ShowMessageDialog";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("info", &ShowMessageDialog::info)); }
  friend bool operator==(const ShowMessageDialog&, const ShowMessageDialog&) = default;
};

struct ShowListDialog {
  BaseDialogInfo info;
  // May be empty in the type; nothing here requires at least one item.
  std::vector<ListSelectItem> items;

  static constexpr vek::PacketType packet_type = vek::PacketType::ShowListDialog;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::ui::ShowListDialog";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("info", &ShowListDialog::info), field("items", &ShowListDialog::items));
  }
  friend bool operator==(const ShowListDialog&, const ShowListDialog&) = default;
};

struct ShowTextInputDialog {
  BaseDialogInfo info;
  bool is_password = false;  // the client hides the typed text

  static constexpr vek::PacketType packet_type = vek::PacketType::ShowTextInputDialog;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::ui::ShowTextInputDialog";
  static constexpr auto fields() {
    using quorvex::field;
    // info comes first, then the flag, so the flag is the last thing in the body.
    return quorvex::fields(field("info", &ShowTextInputDialog::info),
                           field("is_password", &ShowTextInputDialog::is_password));
  }
  friend bool operator==(const ShowTextInputDialog&, const ShowTextInputDialog&) = default;
};

struct DialogResponse {
  // The only link back to a dialog; responses are not otherwise tagged.
  std::uint32_t dialog_id = 0;
  // An index into the answered dialog's buttons; it is not checked against their count here.
  std::uint32_t clicked_button_index = 0;
  quorvex::counted_string input_selection;  // what was typed into a text input dialog
  // Present in every response, whatever the dialog kind; only a list dialog has items for it to
  // index.
  std::uint32_t list_select_index = 0;

  static constexpr vek::PacketType packet_type = vek::PacketType::DialogResponse;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::ui::DialogResponse";
  static constexpr auto fields() {
    using quorvex::field;
    using T = DialogResponse;
    // The counted string sits between the two index words, so list_select_index's position depends
    // on the string's length.
    return quorvex::fields(
        field("dialog_id", &T::dialog_id), field("clicked_button_index", &T::clicked_button_index),
        field("input_selection", &T::input_selection), field("list_select_index", &T::list_select_index));
  }
  friend bool operator==(const DialogResponse&, const DialogResponse&) = default;
};

}  // namespace vek::packets::ui
