/*
 * Tokenizes the raw text and hands every token to the derived Execute.
 */
#include "chat/ChatCommandBase.h"

namespace vek::server {

void ChatCommandBase::ExecuteText(rivo::DualConnection& connection, std::string_view text) {
  Execute(connection, CommandArguments(text));
}

}  // namespace vek::server
