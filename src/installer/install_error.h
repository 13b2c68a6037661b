// The error that the installer's system-integration helpers raise (registry, files, profile
// writes). It ends the handler step sequence that called them.
#pragma once

#include <stdexcept>
#include <string>

namespace nq::installer {

class InstallError : public std::runtime_error {
 public:
  explicit InstallError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace nq::installer
