/*
 * Fills the licence view from the named RCDATA resource, clearing it first so that a missing
 * resource leaves the view empty.
 */
#include "installer/additional_functions.h"

namespace nq::installer {

void LoadLicenseText(Platform& platform, std::string_view name) {
  const std::optional<std::vector<std::uint8_t>> document = platform.env.LoadRcData(name);
  platform.windows.ClearRichText(ctl::LicenseView);
  if (document) platform.windows.LoadRichText(ctl::LicenseView, *document);
}

}  // namespace nq::installer
