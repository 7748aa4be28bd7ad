#include "chat/ChatCommandBase.h"

#include "chat/CommandTokenizer.h"

namespace vek::server {

void ChatCommandBase::ExecuteText(rivo::DualConnection& connection, std::string_view text) {
  Execute(connection, TokenizeCommandLine(text));
}

}  // namespace vek::server
