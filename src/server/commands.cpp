#include "server/server.hpp"

namespace qel::server {

// The command table. Handlers call the module operation and turn its outcome
// into a reply; they log nothing themselves.
void Server::addCommands() {
    commands_["/ping"] = [this](const std::string& data, const std::string& extra) { return ping(data, extra); };
}

Reply Server::ping(const std::string&, const std::string&) const { return Reply{true, pingText_}; }

}  // namespace qel::server
