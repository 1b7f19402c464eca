#pragma once
// What libpq says, made fit for a log line, a status and an event: one line,
// and never the password of the connection string it was given. libpq
// repeats parts of a URI it cannot parse (the password when its percent
// signs are wrong, the whole URI when an IPv6 bracket is left open), and its
// messages run over several lines.

#include <string>
#include <vector>

namespace kelo::store {

class PgSecrets {
  public:
    // Every password `conninfo` may carry, however libpq would split it.
    explicit PgSecrets(const std::string& conninfo);

    // `message` on one line, each password in it replaced by "***".
    std::string Clean(const std::string& message) const;

  private:
    void Add(const std::string& secret);
    std::vector<std::string> secrets_;
};

// libpq's lines joined into one, each ending as a sentence.
std::string OneLine(const std::string& message);

}  // namespace kelo::store
