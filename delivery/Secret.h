#pragma once
// Tokens and keys, read from files only. A Secret never prints itself; its
// bytes are wiped when it goes. Texts that come back from a receiver pass
// through Redact before they are kept anywhere, in case a receiver echoes a
// request's headers.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelo::delivery {

class Secret {
  public:
    explicit Secret(std::string bytes);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // The bytes, for the one call that needs them.
    std::string_view Reveal() const { return bytes_; }

  private:
    std::string bytes_;
};

// `text` with every occurrence of each of `secrets` replaced by "[secret]".
std::string Redact(std::string text, std::initializer_list<std::string_view> secrets);

// Reads a secret from `source`:
// - a path (it has a '/'): that file;
// - a bare name: the systemd credential of that name, the file
//   $CREDENTIALS_DIRECTORY/NAME that LoadCredential=NAME:/path provides.
// The file must be a regular file that other users cannot read or write
// (group read is allowed, for a root-owned file shared with the service's
// group); trailing line ends are dropped and what is left must not be
// empty. Raises DeliveryError naming the file and the problem.
Secret ReadSecret(const std::string& source);

}  // namespace kelo::delivery
