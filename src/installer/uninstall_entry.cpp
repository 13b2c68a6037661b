/*
 * Writes the product's uninstall entry under HKLM. RegisterUninstallEntry creates the key and sets
 * icon, name and uninstall command. RegisterUninstallDetails adds version, publisher, location,
 * size, the quiet-uninstall command and the no-modify and no-repair flags. Each registry failure
 * becomes an InstallError naming the value or key, so writing stops at the first failure.
 * RegisterUninstallDetails creates no key and writes into the one RegisterUninstallEntry creates.
 */
#include "installer/install_error.h"
#include "installer/system_integration.h"

namespace nq::installer {
namespace {

void WriteValue(Registry& registry, const std::string& key, std::string_view name,
                std::string_view value) {
  if (!registry.WriteString(RegistryRoot::LocalMachine, key, name, value)) {
    throw InstallError("Failed to set data for '" + std::string(name) + "'");
  }
}

void WriteNumber(Registry& registry, const std::string& key, std::string_view name,
                 std::uint32_t value) {
  if (!registry.WriteDword(RegistryRoot::LocalMachine, key, name, value)) {
    throw InstallError("Failed to set data for '" + std::string(name) + "'");
  }
}

void CreateKey(Registry& registry, const std::string& key) {
  if (!registry.CreateKey(RegistryRoot::LocalMachine, key)) {
    throw InstallError("Failed to create key " + key);
  }
}

}  // namespace

std::string QuotedCommand(std::string_view command) {
  // A command already wrapped in quotes is kept as is; anything else is wrapped, so
  // C:\P\Uninstall.exe becomes "C:\P\Uninstall.exe". A lone quote character has size 1 and gets
  // wrapped too.
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    return std::string(command);
  }
  return "\"" + std::string(command) + "\"";
}

void RegisterUninstallEntry(Platform& platform, const std::string& destinationFolder,
                            std::string_view displayName, std::string_view uninstallCommand) {
  const std::string parent(kUninstallKey);
  const std::string key = parent + "\\" + std::string(kProductKeyName);
  // The parent key is created before the product's subkey beneath it.
  CreateKey(platform.registry, parent);
  CreateKey(platform.registry, key);
  // destinationFolder is joined without a separator, so it must already end in a backslash; the
  // same holds at the QuietUninstallString below.
  WriteValue(platform.registry, key, "DisplayIcon", destinationFolder + "Moltravix3.exe");
  WriteValue(platform.registry, key, "DisplayName", displayName);
  WriteValue(platform.registry, key, "UninstallString", QuotedCommand(uninstallCommand));
}

void RegisterUninstallDetails(Platform& platform, const std::string& destinationFolder,
                              std::uint32_t estimatedSizeKb) {
  const std::string key = std::string(kUninstallKey) + "\\" + std::string(kProductKeyName);
  Registry& r = platform.registry;
  WriteValue(r, key, "DisplayVersion", "3.0.0.0");
  WriteValue(r, key, "Publisher", "Nequatra team");
  WriteValue(r, key, "InstallLocation", destinationFolder);
  WriteNumber(r, key, "EstimatedSize", estimatedSizeKb);
  // The /S switch goes after the closing quote, outside the quoted path.
  WriteValue(r, key, "QuietUninstallString",
             QuotedCommand(destinationFolder + "Uninstall.exe") + " /S");
  WriteNumber(r, key, "NoModify", 1);
  WriteNumber(r, key, "NoRepair", 1);
}

}  // namespace nq::installer
