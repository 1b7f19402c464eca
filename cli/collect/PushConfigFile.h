#pragma once
// The [[push]] tables of the collector's configuration:
//
//   [[push]]
//   name = "hr"                     # letters, digits, - _ .; the outbox's name in the store
//   kind = "webhook"                # webhook, erpnext or folder
//   url = "https://hr.example.com/kelo"
//   secret_file = "/etc/kelo/hr.key"    # or a systemd credential's name
//   ca_file = "/etc/kelo/hr-ca.pem"     # optional: else the system's certificates
//   batch = 500                     # optional
//   timeout = "30s"                 # optional
//
// erpnext takes url, token_file, method (the module path), match ("card" or
// "employee"), employee_field, ca_file, batch, timeout; folder takes path
// and prefix. Unknown keys and a name given twice are refused. IN and OUT
// come from the site's [keys], for every destination alike.

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "collector/PushTarget.h"

namespace kelo::cli {

// `push` is the root's "push" node, or null. Raises collector::ConfigError
// naming the file, the line and what is wrong.
std::vector<collector::PushTarget> ReadPushTables(const toml::node* push,
                                                  const std::string& source);

}  // namespace kelo::cli
